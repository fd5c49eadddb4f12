#pragma once

#include "frame_power.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace bina::dsp {

// Band limit in front of a receiver: a second-order Butterworth high-pass, then a low-pass, as
// float biquads. White noise outside the band no longer counts against the signal in the
// receivers' energy checks. Scaled so that the weakest of the receiver's tones passes at unity:
// the receivers' level limits mean what they did without the filter (no tone loses level; the
// others gain at most what the band's shape gives them, about 1 dB).
//
// It runs only on frames that may hold a signal ("sound", decided by the caller from the
// frame's power); quiet frames go on as they are, since the receivers reject them anyway. The
// filter restarts from rest on the first sound frame after them: what it held is older than
// that quiet and would only add a stale transient. A frame whose power lies outside the band
// (FrameSound::OutOfBand, the ring) comes out as silence, all the filter would let through of it,
// and the filter takes up again from its last two samples, so a ring under it gives no step.
class BandPass {
public:
    BandPass(double lowHz, double highHz, std::initializer_list<double> tonesHz);

    // The frame as the receiver should hear it: count <= kFrameSamples. The pointer is to the
    // filter's own buffer (valid until the next call) or to samples.
    const std::int16_t* frame(const std::int16_t* samples, int count, FrameSound sound);
    const std::int16_t* frame(const std::int16_t* samples, int count, bool sound)
    {
        return frame(samples, count, sound ? FrameSound::InBand : FrameSound::Quiet);
    }

private:
    struct Section {
        float b0, b1, b2, a1, a2;
    };
    void filter(const std::int16_t* in, int count);

    Section high_, low_;
    // Direct form I: the last two inputs and outputs of each section.
    float x1_ = 0, x2_ = 0, h1_ = 0, h2_ = 0, y1_ = 0, y2_ = 0;
    enum class Rest { None, Cold, Warm };
    Rest rest_ = Rest::Cold;
    float lastIn1_ = 0, lastIn2_ = 0;  // the last two samples of a frame outside the band
    std::array<std::int16_t, kFrameSamples> out_{};
    static constexpr std::array<std::int16_t, kFrameSamples> kSilence{};
};

}  // namespace bina::dsp
