#include "frame_power.h"

#include <algorithm>
#include <cmath>
#include <spandsp/telephony.h>

namespace bina::dsp {

std::int64_t frameEnergy(const std::int16_t* samples, int count)
{
    // Runs on every frame of an idle line, so it is written for the vectorizer: groups of 16
    // squares in 32 bits, which 16 clipped samples just fit.
    constexpr int kGroup = 16;
    constexpr std::int32_t kClip = 16383;
    std::int64_t energy = 0;
    int n = 0;
    for (; n + kGroup <= count; n += kGroup) {
        std::uint32_t group = 0;
        for (int k = 0; k < kGroup; ++k) {
            const std::int32_t x = samples[n + k];
            const auto a = static_cast<std::uint32_t>(std::min(x < 0 ? -x : x, kClip));
            group += a * a;
        }
        energy += group;
    }
    for (; n < count; ++n) {
        const std::int32_t x = std::min<std::int32_t>(std::abs(static_cast<std::int32_t>(samples[n])), kClip);
        energy += x * x;
    }
    return energy;
}

std::int64_t secondDifferenceEnergy(const std::int16_t* samples, int count)
{
    // As frameEnergy: clipped at 16383, far over any level it is compared with, in groups of 16.
    constexpr int kGroup = 16;
    constexpr std::int32_t kClip = 16383;
    const auto square = [&](int n) {
        const std::int32_t d = std::int32_t{samples[n]} - 2 * std::int32_t{samples[n - 1]} + samples[n - 2];
        const auto a = static_cast<std::uint32_t>(std::min(d < 0 ? -d : d, kClip));
        return a * a;
    };
    std::int64_t energy = 0;
    int n = 2;
    for (; n + kGroup <= count; n += kGroup) {
        std::uint32_t group = 0;
        for (int k = 0; k < kGroup; ++k)
            group += square(n + k);
        energy += group;
    }
    for (; n < count; ++n)
        energy += square(n);
    return energy;
}

float meanSquareAtDbm0(double dbm0)
{
    return static_cast<float>(32768.0 * 32768.0 / 2.0 * std::pow(10.0, (dbm0 - DBM0_MAX_SINE_POWER) / 10.0));
}

}  // namespace bina::dsp
