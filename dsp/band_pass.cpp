#include "band_pass.h"

#include "callerid_types.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <numbers>

namespace bina::dsp {
namespace {

// Bilinear-transform Butterworth sections (Q = 1/sqrt 2), normalised to a0 = 1.
struct Design {
    double b0, b1, b2, a1, a2;
};

Design butterworth(double hz, bool highPass)
{
    const double w = 2.0 * std::numbers::pi * hz / kSampleRate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double edge = (highPass ? 1.0 + c : 1.0 - c) / 2.0;
    const double sign = highPass ? -1.0 : 1.0;
    return {edge / a0, sign * 2.0 * edge / a0, edge / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

double gainAt(const Design& d, double hz)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / kSampleRate);
    return std::abs((d.b0 + z * (d.b1 + z * d.b2)) / (1.0 + z * (d.a1 + z * d.a2)));
}

}  // namespace

BandPass::BandPass(double lowHz, double highHz, std::initializer_list<double> tonesHz)
{
    const Design high = butterworth(lowHz, true);
    const Design low = butterworth(highHz, false);
    double weakest = 1.0;
    for (double hz : tonesHz)
        weakest = std::min(weakest, gainAt(high, hz) * gainAt(low, hz));
    auto section = [](const Design& d, double gain) {
        return Section{static_cast<float>(gain * d.b0), static_cast<float>(gain * d.b1),
                       static_cast<float>(gain * d.b2), static_cast<float>(d.a1), static_cast<float>(d.a2)};
    };
    high_ = section(high, 1.0);
    low_ = section(low, 1.0 / weakest);
}

const std::int16_t* BandPass::frame(const std::int16_t* samples, int count, FrameSound sound)
{
    if (sound == FrameSound::Quiet) {
        rest_ = Rest::Cold;
        return samples;
    }
    if (sound == FrameSound::OutOfBand) {
        rest_ = Rest::Warm;
        lastIn1_ = count > 0 ? samples[count - 1] : lastIn1_;
        lastIn2_ = count > 1 ? samples[count - 2] : lastIn1_;
        return kSilence.data();
    }
    if (rest_ != Rest::None) {
        // Warm: as if it had heard the out-of-band frames, whose output is all but nothing.
        x1_ = rest_ == Rest::Warm ? lastIn1_ : 0;
        x2_ = rest_ == Rest::Warm ? lastIn2_ : 0;
        h1_ = h2_ = y1_ = y2_ = 0;
        rest_ = Rest::None;
    }
    filter(samples, count);
    return out_.data();
}

void BandPass::filter(const std::int16_t* in, int count)
{
    // State in locals so the loop keeps it in registers; each recursion's own feedback is added
    // last, so one multiply and one add lie between a sample's output and the next one's.
    const Section h = high_, l = low_;
    float x1 = x1_, x2 = x2_, h1 = h1_, h2 = h2_, y1 = y1_, y2 = y2_;
    assert(count <= kFrameSamples);
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        const float hp = h.b0 * x + h.b1 * x1 + h.b2 * x2 - h.a2 * h2 - h.a1 * h1;
        x2 = x1;
        x1 = x;
        const float lp = l.b0 * hp + l.b1 * h1 + l.b2 * h2 - l.a2 * y2 - l.a1 * y1;
        h2 = h1;
        h1 = hp;
        y2 = y1;
        y1 = lp;
        out_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp(lp, -32768.0f, 32767.0f));
    }
    x1_ = x1;
    x2_ = x2;
    h1_ = h1;
    h2_ = h2;
    y1_ = y1;
    y2_ = y2;
}

}  // namespace bina::dsp
