#include "ring_detector.h"

#include "callerid_types.h"
#include "detection_limits.h"
#include "frame_power.h"

#include <algorithm>
#include <numeric>

namespace bina::dsp {
namespace {

constexpr float kCicGain = 20.0f * 20.0f * 20.0f;
constexpr float kDcPole = 0.95f;  // about 3 Hz at 400 Hz
constexpr int kWindowSamples = 8 * 20;

const std::int64_t kQuietMeanSquare = static_cast<std::int64_t>(meanSquareAtDbm0(kRingMinDbm0));

}  // namespace

bool RingDetector::process(const std::int16_t* samples, int count, int mergeGapMs)
{
    return process(samples, count, mergeGapMs, frameEnergy(samples, count));
}

bool RingDetector::process(const std::int16_t* samples, int count, int mergeGapMs, std::int64_t energy)
{
    if (energy >= kQuietMeanSquare * count) {
        quietRun_ = 0;
        resting_ = false;
    } else if (resting_ || (quietRun_ += count) > msToSamples(kRingSettleMs)) {
        quietBlock(count, mergeGapMs);
        return false;
    }
    bool ring = false;
    for (int n = 0; n < count;) {
        if (phase_ == 0 && count - n >= kDecimation) {
            integrateGroup(samples + n);
            n += kDecimation;
        } else {
            const std::int32_t x = samples[n++];
            sum_ += x;
            sumSquares_ += x * x;
            i1_ += static_cast<std::uint32_t>(x);
            i2_ += i1_;
            i3_ += i2_;
            if (++phase_ < kDecimation)
                continue;
        }
        phase_ = 0;
        const std::uint32_t d1 = i3_ - c1_;
        c1_ = i3_;
        const std::uint32_t d2 = d1 - c2_;
        c2_ = d1;
        const std::uint32_t d3 = d2 - c3_;
        c3_ = d2;
        const float low = static_cast<float>(static_cast<std::int32_t>(d3)) / kCicGain;
        const float y = low - dcIn_ + kDcPole * dcOut_;
        dcIn_ = low;
        dcOut_ = y;
        lowEnergy_ += y * y;
        // Crossings with a little hysteresis so noise riding on a quiet line does not count.
        constexpr float kHysteresis = 16.0f;
        const int sign = y > kHysteresis ? 1 : (y < -kHysteresis ? -1 : sign_);
        if (sign != sign_ && sign_ != 0)
            ++crossings_;
        sign_ = sign;
        if (++decimated_ == kWindowDecimated)
            ring |= windowDone(mergeGapMs);
    }
    return ring;
}

// The integrators over one decimation group at once: the same sums in closed form, with no
// add depending on the one before (modulo 2^32, so exactly what the per-sample steps give).
void RingDetector::integrateGroup(const std::int16_t* x)
{
    static constexpr auto kWeights = [] {
        std::array<std::array<std::int32_t, kDecimation>, 2> w{};
        for (int k = 0; k < kDecimation; ++k) {
            const int m = kDecimation - k;
            w[0][k] = m;
            w[1][k] = m * (m + 1) / 2;
        }
        return w;
    }();
    std::int32_t sum = 0, second = 0, third = 0;
    std::int64_t squares = 0;
    for (int k = 0; k < kDecimation; ++k) {
        const std::int32_t v = x[k];
        sum += v;
        second += kWeights[0][k] * v;
        third += kWeights[1][k] * v;
        squares += v * v;
    }
    constexpr std::uint32_t kGroupTriangle = kDecimation * (kDecimation + 1) / 2;
    i3_ += kDecimation * i2_ + kGroupTriangle * i1_ + static_cast<std::uint32_t>(third);
    i2_ += kDecimation * i1_ + static_cast<std::uint32_t>(second);
    i1_ += static_cast<std::uint32_t>(sum);
    sum_ += sum;
    sumSquares_ += squares;
}

bool RingDetector::windowDone(int mergeGapMs)
{
    const float n = static_cast<float>(kWindowSamples);
    const float mean = static_cast<float>(sum_) / n;
    const float total = static_cast<float>(sumSquares_) - mean * mean * n;
    const std::size_t slot = static_cast<std::size_t>(windowIndex_);
    lowHistory_[slot % kPowerWindows] = lowEnergy_ * kDecimation;
    totalHistory_[slot % kPowerWindows] = total;
    crossingHistory_[slot % kCrossingWindows] = crossings_;
    ++windowIndex_;
    sum_ = sumSquares_ = 0;
    lowEnergy_ = 0;
    crossings_ = 0;
    decimated_ = 0;

    const float lowSum = std::accumulate(lowHistory_.begin(), lowHistory_.end(), 0.0f);
    const float totalSum = std::accumulate(totalHistory_.begin(), totalHistory_.end(), 0.0f);
    const int crossings = std::accumulate(crossingHistory_.begin(), crossingHistory_.end(), 0);
    const float lowMeanSquare = lowSum / (n * kPowerWindows);
    // The window itself must be loud too, or the 80 ms sums would stretch a burst's end.
    const float floor = meanSquareAtDbm0(kRingMinDbm0);
    const bool loudNow = lowHistory_[slot % kPowerWindows] / n >= floor;
    // Crossings over 160 ms, or over what was heard since rest: 10 Hz gives 3.2, 90 Hz 28.8.
    const int heard = std::min(windowIndex_, kCrossingWindows);
    const bool inBand = crossings * kCrossingWindows >= 3 * heard && crossings * kCrossingWindows <= 29 * heard;
    const bool ringing = loudNow && lowMeanSquare >= floor && lowSum >= 0.5f * totalSum && inBand;

    if (!ringing) {
        notRinging(kWindowSamples, mergeGapMs);
        return false;
    }
    ++ringingWindows_;
    quietSamples_ = 0;
    if (inRing_ || ringingWindows_ * kWindowSamples < msToSamples(kRingMinBurstMs))
        return false;
    inRing_ = true;
    return true;
}

void RingDetector::notRinging(int samples, int mergeGapMs)
{
    ringingWindows_ = 0;
    // Counted only while a ring may still resume, so a line quiet for days cannot overflow it.
    if (inRing_ && (quietSamples_ += samples) >= msToSamples(mergeGapMs))
        inRing_ = false;
}

void RingDetector::quietBlock(int count, int mergeGapMs)
{
    if (!resting_) {
        // Only whether a ring is still on and how long ago it was heard outlive the quiet.
        const bool inRing = inRing_;
        const int quietSamples = quietSamples_;
        const int quietRun = quietRun_;
        *this = RingDetector{};
        inRing_ = inRing;
        quietSamples_ = quietSamples;
        quietRun_ = quietRun;
        resting_ = true;
    }
    notRinging(count, mergeGapMs);
}

void RingDetector::reset()
{
    *this = RingDetector{};
}

}  // namespace bina::dsp
