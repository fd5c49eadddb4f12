#include "frame_power.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <spandsp/telephony.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// (1 - z^-1)^3 (1 + z^-1)^7: antisymmetric, tap 10 - j the negative of tap j, the middle one 0.
constexpr std::array<std::int32_t, 5> kToneBandTaps{1, 4, 3, -8, -14};

float toneBandOutput(const std::int16_t* p)
{
    std::int32_t y = 0;
    for (int j = 0; j < 5; ++j)
        y += kToneBandTaps[static_cast<std::size_t>(j)] * (p[-j] - p[j - 10]);
    return static_cast<float>(y);
}

}  // namespace

float toneBandEnergy(const std::int16_t* samples, int count)
{
    // Outputs are exact in 32 bits and in a float (at most 60 x 32768).
    float energy = 0;
    int n = 0;
#if defined(__SSE2__)
    // Eight outputs at a time, each pair of taps (j, 10 - j) one 16-bit multiply-add into 32 bits:
    // the vectorizer makes no such thing of the plain loop, which costs three times as much.
    const auto weight = [](std::size_t j) {
        const auto tap = static_cast<std::uint16_t>(kToneBandTaps[j]);
        const auto mirrored = static_cast<std::uint16_t>(-kToneBandTaps[j]);
        return _mm_set1_epi32(static_cast<int>((std::uint32_t{mirrored} << 16) | tap));
    };
    const __m128i w0 = weight(0), w1 = weight(1), w2 = weight(2), w3 = weight(3), w4 = weight(4);
    __m128 sum = _mm_setzero_ps();
    for (; n + 8 <= count; n += 8) {
        __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
        const auto pair = [&](int j, __m128i w) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n - j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n - 10 + j));
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        };
        pair(0, w0);
        pair(1, w1);
        pair(2, w2);
        pair(3, w3);
        pair(4, w4);
        const __m128 l = _mm_cvtepi32_ps(low), h = _mm_cvtepi32_ps(high);
        sum = _mm_add_ps(sum, _mm_add_ps(_mm_mul_ps(l, l), _mm_mul_ps(h, h)));
    }
    alignas(16) std::array<float, 4> lanes;
    _mm_store_ps(lanes.data(), sum);
    energy = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; n < count; ++n) {
        const float y = toneBandOutput(samples + n);
        energy += y * y;
    }
    return energy;
}

float meanSquareAtDbm0(double dbm0)
{
    return static_cast<float>(32768.0 * 32768.0 / 2.0 * std::pow(10.0, (dbm0 - DBM0_MAX_SINE_POWER) / 10.0));
}

}  // namespace bina::dsp
