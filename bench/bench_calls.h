#pragma once

// What every benchmark shares: the calls it sends (from dsp/linesim), long lines made of them,
// decoding through the port receiver chain, and what counts as a caller ID decoded exactly.

#include "dsp/callerid_types.h"
#include "dsp/linesim.h"
#include "dsp/receiver_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bina::bench {

using Samples = std::vector<std::int16_t>;

// The block the software board feeds its ports with (20 ms).
inline constexpr std::size_t kBlockSamples = 160;

const char* signallingName(dsp::SimSignalling signalling);
bool isFsk(dsp::SimSignalling signalling);

// The window's defaults (twist 10/0, threshold -30 dBm0) or the wider setting (12/12, -45), with
// the receiver a port needs for that signalling (FSK calls: DTMF plus the FSK receivers).
dsp::ReceiverSettings settingsFor(dsp::SimSignalling signalling, bool wide);

// Call number `index` of a series, the same for the same seed: 8 to 11 digits and, for FSK MDMF,
// a name.
dsp::CallSpec makeCall(dsp::SimSignalling signalling, std::uint32_t seed, int index,
                       const dsp::Impairments& impairments = {});

// True when the event is the call's caller ID, number and name exactly.
bool matches(const dsp::PortEvent& event, const dsp::CallSpec& call);

// Events of the chain on the samples fed in board-sized blocks, then `tailSeconds` of silence.
std::vector<dsp::PortEvent> decode(const Samples& samples, const dsp::ReceiverSettings& settings,
                                   double tailSeconds = 1.5);

// A line carrying calls one after another at fixed starts, in white noise (by default the simulated
// line's light noise).
struct PlacedCall {
    dsp::CallSpec call;
    std::size_t callerIdEnd = 0;  // one past the last sounding sample of the caller-ID signal
};
struct Line {
    Samples samples;
    std::vector<PlacedCall> calls;
    double seconds() const { return static_cast<double>(samples.size()) / dsp::kSampleRate; }
};

struct LineShape {
    double seconds = 600;                      // length of the line
    double firstCallAt = 2;                    // start of the first call
    double interval = 20;                      // between call starts
    std::vector<dsp::SimSignalling> rotation;  // signalling of call n is rotation[n % size]
    int ringsAfter = 2;                        // rings after the caller ID (FSK calls also ring once before)
    std::uint32_t seed = 1;
    double noiseSnrDb = 40;  // white noise against a -10 dBm0 caller ID (40: the simulated line's)
    double levelDbm0 = -10;  // of each caller ID
};

// Calls that do not fit before the end are left out.
Line buildLine(const LineShape& shape);

}  // namespace bina::bench
