#pragma once

// Test signals: calls come from the line simulator (dsp/linesim.h); the helpers here only make
// what it does not send: other DTMF message forms, a corrupted FSK checksum, tones at any
// frequency, speech-like sound.

#include "dsp/callerid_types.h"
#include "dsp/linesim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bina::dsp::test {

using Samples = std::vector<std::int16_t>;

inline Samples silence(double seconds)
{
    return synthesizeSilence(seconds);
}

// Caller ID alone, as the simulator sends it.
Samples callerId(SimSignalling signalling, const std::string& number, AbsenceReason reason = AbsenceReason::None,
                 const std::string& name = {}, FskFormat format = FskFormat::Mdmf, Impairments impairments = {});

// One symbol with its own timing: its tone, then the silence after it.
struct PacedSymbol {
    char symbol;
    int onMs;
    int offMs;
};
// Every symbol of the string with the same timing.
std::vector<PacedSymbol> paced(const std::string& symbols, int onMs, int offMs);

// DTMF digits, each tone at -10 dBm0.
Samples dtmfPaced(const std::vector<PacedSymbol>& digits);
// Any DTMF digit string, kDtmfToneMs on / kDtmfGapMs off.
Samples dtmfDigits(const std::string& digits);
// Forward R2 MF signals, each tone at -11 dBm0.
Samples mfPaced(const std::vector<PacedSymbol>& signals);
// Any forward R2 MF signal string, pulsed like the simulator's.
Samples mfSignals(const std::string& signals);
// An MDMF caller-ID message whose checksum is wrong: the bits of `flip` turned over.
Samples fskBadChecksum(SimSignalling modem, const std::string& number, std::uint8_t flip = 0x5A);
// Any FSK message (type, length, body) sent with a wrong checksum.
Samples fskWithBadChecksum(SimSignalling modem, const std::vector<std::uint8_t>& message, std::uint8_t flip = 0x5A);
// Any FSK message (at most 255 bytes) sent whole, with the checksum adsi_tx adds or a wrong one.
Samples fskMessage(SimSignalling modem, const std::vector<std::uint8_t>& message, bool goodChecksum);

Samples tone(double seconds, double levelDbm0, double hz);
Samples whiteNoise(double seconds, double levelDbm0, std::uint32_t seed = 7);
// Voiced sound: harmonics of a gliding pitch shaped by moving formants, in syllables.
Samples speechLike(double seconds, double levelDbm0, double pitchHz = 150);

Samples concat(std::initializer_list<Samples> parts);
Samples mix(Samples a, const Samples& b);

// Japanese caller ID (NTT's number display), written out from its layout, not with our framer:
// DLE SOH, header 07h, DLE STX, type 40h, the information's length, the parameters (type,
// length, value), DLE ETX, CRC-16 (x^16 + x^12 + x^5 + 1 from 0, bits in line order) low octet
// first, over the header through ETX as sent (or without the doubled DLEs, or wrong). Characters
// are 7 bits with even parity in bit 7; between STX and ETX every DLE goes twice.
struct JclipParameter {
    std::uint8_t type;
    std::string value;
};
enum class JclipCrc { AsSent, WithoutDoubledDles, Wrong };
std::vector<std::uint8_t> jclipFrame(const std::vector<JclipParameter>& parameters, JclipCrc crc = JclipCrc::AsSent);
// Characters on a bare V.23 modulator (spandsp's fsk_tx at -13 dBm0; not adsi_tx, whose JCLIP
// frames would share any mistake of adsi_rx's): 80 marks, then start bit, 8 bits, stop bits each.
Samples v23Characters(const std::vector<std::uint8_t>& characters, int stopBits = 1);
// NTT's incoming call on a passive tap: CAR (16 Hz, 0.5 s on / 0.5 s off) until the phone on the
// line answers it, the caller ID while CAR is off, the phone back on hook, then the ringing
// itself (16 Hz, 1 s on / 2 s off).
Samples nttCall(const std::vector<std::uint8_t>& frame, int carBursts, int rings);

}  // namespace bina::dsp::test
