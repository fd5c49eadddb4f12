#pragma once

#include "callerid_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bina::dsp {

// How the caller's number goes down the simulated line.
enum class SimSignalling { Dtmf, Mfp, Bell202, V23 };
enum class FskFormat { Sdmf, Mdmf };

struct Impairments {
    std::optional<double> snrDb;  // white noise at this SNR (relative to the caller-ID signal); none = clean
    double levelDbm0 = -10.0;     // level of the caller-ID signal (DTMF: each tone of the pair)
    double twistDb = 0.0;         // DTMF / MF: high group minus low group, dB
    double offsetPercent = 0.0;   // frequency offset of every tone
    std::uint32_t seed = 1;
};

struct CallSpec {
    SimSignalling signalling = SimSignalling::Dtmf;
    FskFormat fskFormat = FskFormat::Mdmf;
    std::string number;
    std::string name;  // FSK MDMF only; ignored elsewhere
    AbsenceReason reason = AbsenceReason::None;
    int ringsBefore = 0;  // rings before the caller ID (FSK after the first ring: 1)
    int ringsAfter = 2;   // rings after the caller ID
    Impairments impairments;
};

// Pieces of a call, without noise; levels as given.
std::vector<std::int16_t> synthesizeCallerId(const CallSpec& spec);
std::vector<std::int16_t> synthesizeRingBurst(double seconds = 1.0);
std::vector<std::int16_t> synthesizeSilence(double seconds);

// A whole call: rings with the Brazilian cadence (1 s on, 4 s off), the caller ID, impairments.
std::vector<std::int16_t> synthesizeCall(const CallSpec& spec);

// Adds white noise in place so that the signal over `reference` power has the given SNR.
void addNoise(std::vector<std::int16_t>& samples, double snrDb, double referenceDbm0, std::uint32_t seed);

}  // namespace bina::dsp
