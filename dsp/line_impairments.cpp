#include "line_impairments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bina::dsp::sim {

namespace {

// Half-length of the interpolation kernel in samples; its Blackman window keeps the passband flat
// to about 3.3 kHz, above every caller-ID tone.
constexpr int kHalfTaps = 16;

double kernel(double u)
{
    if (std::abs(u) >= kHalfTaps)
        return 0.0;
    const double x = std::numbers::pi * u;
    const double sinc = u == 0.0 ? 1.0 : std::sin(x) / x;
    const double window = 0.42 + 0.5 * std::cos(x / kHalfTaps) + 0.08 * std::cos(2.0 * x / kHalfTaps);
    return sinc * window;
}

}  // namespace

std::vector<std::int16_t> applyClockOffset(const std::vector<std::int16_t>& samples, double percent)
{
    if (percent == 0.0 || samples.empty())
        return samples;
    const double step = 1.0 + percent / 100.0;
    const auto count = static_cast<std::size_t>(static_cast<double>(samples.size() - 1) / step) + 1;
    const auto last = static_cast<long>(samples.size()) - 1;
    std::vector<std::int16_t> out(count);
    for (std::size_t m = 0; m < count; ++m) {
        const double t = static_cast<double>(m) * step;
        const long centre = std::lround(t);
        double acc = 0.0;
        for (long k = std::max(0L, centre - kHalfTaps); k <= std::min(last, centre + kHalfTaps); ++k)
            acc += samples[static_cast<std::size_t>(k)] * kernel(t - static_cast<double>(k));
        out[m] = static_cast<std::int16_t>(std::clamp(std::lround(acc), -32768L, 32767L));
    }
    return out;
}

}  // namespace bina::dsp::sim
