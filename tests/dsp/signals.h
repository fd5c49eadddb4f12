#pragma once

// Test signals made with spandsp's own transmitters, for as long as the line simulator is not
// in the tree.

#include "dsp/callerid_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bina::dsp::test {

using Samples = std::vector<std::int16_t>;

Samples silence(double seconds);
// DTMF digits, kDtmfToneMs on / kDtmfGapMs off; level of the low tone, twist = high minus low.
Samples dtmf(const std::string& digits, double lowLevelDbm0 = -10, int twistDb = 0);
// Forward R2 MF signals, kMfpToneMs on / kMfpGapMs off, each tone at levelDbm0.
Samples mfp(const std::string& signals, double levelDbm0 = -11);

enum class Modem { Bell202, V23 };
struct FskField {
    std::uint8_t type;
    std::string body;
};
// One ADSI message (type 0x04 body in one field of type 0, or 0x80 with fields).
Samples fsk(Modem modem, std::uint8_t messageType, const std::vector<FskField>& fields, double levelDbm0 = -13,
            bool corruptChecksum = false);

Samples ringBurst(double seconds, double levelDbm0 = -6, double hz = 25);
Samples whiteNoise(double seconds, double levelDbm0, int seed = 7);
// Voiced sound: harmonics of a gliding pitch shaped by moving formants, in syllables.
Samples speechLike(double seconds, double levelDbm0 = -15);

Samples concat(std::initializer_list<Samples> parts);

}  // namespace bina::dsp::test
