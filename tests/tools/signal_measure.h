#pragma once

// Independent measurements of generated audio, for the simulator's tests.

#include <spandsp.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace bina::test {

using Samples = std::vector<std::int16_t>;

// Mean power of samples [begin, end) in dBm0 (a full-scale sine is DBM0_MAX_SINE_POWER dBm0).
inline double powerDbm0(const Samples& s, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    const double meanSquare = sum / static_cast<double>(end - begin);
    return 10.0 * std::log10(meanSquare / (32767.0 * 32767.0 / 2.0)) + DBM0_MAX_SINE_POWER;
}

// Amplitude of the component at `hz` in samples [begin, end), Hann-windowed so that a second tone
// a hundred hertz away does not leak in.
inline double toneAmplitude(const Samples& s, std::size_t begin, std::size_t end, double hz)
{
    const double n = static_cast<double>(end - begin);
    std::complex<double> acc;
    double windowSum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double k = static_cast<double>(i - begin);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / (n - 1.0));
        acc += w * static_cast<double>(s[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * k / 8000.0);
        windowSum += w;
    }
    return 2.0 * std::abs(acc) / windowSum;
}

// Level in dBm0 of the sine component at `hz`.
inline double toneLevelDbm0(const Samples& s, std::size_t begin, std::size_t end, double hz)
{
    return 20.0 * std::log10(toneAmplitude(s, begin, end, hz) / 32767.0) + DBM0_MAX_SINE_POWER;
}

// The frequency in [lo, hi] with the largest windowed amplitude, to a tenth of a hertz.
inline double peakFrequency(const Samples& s, std::size_t begin, std::size_t end, double lo, double hi)
{
    double best = lo;
    double bestAmp = -1.0;
    for (double f = lo; f <= hi; f += 0.1) {
        if (const double a = toneAmplitude(s, begin, end, f); a > bestAmp) {
            bestAmp = a;
            best = f;
        }
    }
    return best;
}

}  // namespace bina::test
