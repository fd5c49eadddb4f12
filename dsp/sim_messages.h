#pragma once

// The caller-ID messages the simulated exchange sends, before they are turned into sound.

#include "linesim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bina::dsp::sim {

// DTMF digits (ETSI EN 300 659-1 form): 'A' number 'C'; a withheld number is 'B' plus its
// special-information code ("10" restricted, "00" not available) and 'C'.
std::string dtmfMessage(const CallSpec& spec);

// R2 forward signals: kMfpStart, the digits or one absence signal, kMfpEnd.
std::string mfpMessage(const CallSpec& spec);

// The FSK message (type, length, body) without its checksum, which adsi_tx adds: SDMF 0x04
// (Bell) or MDMF 0x80 with date, number or absence, and name or its absence.
std::vector<std::uint8_t> fskMessage(const CallSpec& spec);

}  // namespace bina::dsp::sim
