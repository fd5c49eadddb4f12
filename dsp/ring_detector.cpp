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
const float kRingFloor = meanSquareAtDbm0(kRingMinDbm0);

// The 3rd-order CIC's impulse response (a 20-sample box convolved with itself three times), laid
// out against a 64-sample span ending at the output's sample: weight i falls on sample i of it.
constexpr int kSpan = 64;
constexpr int kGroup = 20;
alignas(16) constexpr auto kCicWeights = [] {
    std::array<std::int32_t, 3 * kGroup> once{}, twice{}, thrice{};
    for (int k = 0; k < kGroup; ++k)
        once[k] = 1;
    for (int a = 0; a < kGroup; ++a)
        for (int b = 0; b < kGroup; ++b)
            twice[a + b] += once[a] * once[b];
    for (int a = 0; a < 2 * kGroup - 1; ++a)
        for (int b = 0; b < kGroup; ++b)
            thrice[a + b] += twice[a] * once[b];
    std::array<std::int16_t, kSpan> w{};
    for (int m = 0; m < 3 * kGroup - 2; ++m)
        w[kSpan - 1 - m] = static_cast<std::int16_t>(thrice[m]);
    return w;
}();

// At most 8000 x 32768 in magnitude, so it fits: what the integrators and combs give modulo 2^32.
std::int32_t cicOutput(const std::int16_t* span)
{
    std::int32_t out = 0;
    for (int i = 0; i < kSpan; ++i)
        out += std::int32_t{span[i]} * kCicWeights[i];
    return out;
}

// Sum and sum of squares of one frame, exactly: each sample split as 128 high + low part so that
// every partial sum fits 32 bits (and the loops vectorize into 16-bit multiply-adds).
void frameSums(const std::int16_t* x, std::int64_t& sum, std::int64_t& squares)
{
    std::int32_t s = 0, hh = 0, hl = 0, ll = 0;
    for (int k = 0; k < kFrameSamples; ++k) {
        const auto h = static_cast<std::int16_t>(x[k] >> 7);
        const auto l = static_cast<std::int16_t>(x[k] & 127);
        s += x[k];
        hh += std::int32_t{h} * h;
        hl += std::int32_t{h} * l;
        ll += std::int32_t{l} * l;
    }
    sum += s;
    squares += (std::int64_t{hh} << 14) + (std::int64_t{hl} << 8) + ll;
}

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
        // The chain's frames: four whole groups that a window closes after, if at all.
        if (phase_ == 0 && count - n >= kFrameSamples && decimated_ % kChunkGroups == 0) {
            ring |= wholeFrame(samples + n, mergeGapMs);
            n += kFrameSamples;
            continue;
        }
        const std::int32_t x = samples[n++];
        sum_ += x;
        sumSquares_ += x * x;
        span_[static_cast<std::size_t>(kHistory + phase_)] = static_cast<std::int16_t>(x);
        if (++phase_ == kDecimation)
            ring |= groupDone(mergeGapMs);
    }
    return ring;
}

bool RingDetector::wholeFrame(const std::int16_t* x, int mergeGapMs)
{
    static_assert(kCicSpan == kSpan && kDecimation == kGroup);
    static_assert(kChunkGroups * kDecimation == kFrameSamples && kWindowDecimated % kChunkGroups == 0);
    std::array<std::int16_t, kHistory + kFrameSamples> line;
    std::copy_n(span_.begin(), kHistory, line.begin());
    std::copy_n(x, kFrameSamples, line.begin() + kHistory);
    // The window closes, if it does, after the last group: its sums may take the frame at once.
    frameSums(x, sum_, sumSquares_);
    std::array<std::int32_t, kChunkGroups> cic;
    for (int g = 0; g < kChunkGroups; ++g)
        cic[static_cast<std::size_t>(g)] = cicOutput(line.data() + g * kDecimation);
    std::copy_n(line.end() - kHistory, kHistory, span_.begin());
    LowBand band = low_;
    for (const std::int32_t out : cic)
        band.add(out);
    low_ = band;
    decimated_ += kChunkGroups;
    return decimated_ == kWindowDecimated && windowDone(mergeGapMs);
}

bool RingDetector::groupDone(int mergeGapMs)
{
    phase_ = 0;
    const std::int32_t cic = cicOutput(span_.data());
    std::copy(span_.begin() + kDecimation, span_.end(), span_.begin());
    low_.add(cic);
    return ++decimated_ == kWindowDecimated && windowDone(mergeGapMs);
}

void RingDetector::LowBand::add(std::int32_t cic)
{
    const float low = static_cast<float>(cic) / kCicGain;
    const float y = low - dcIn + kDcPole * dcOut;
    dcIn = low;
    dcOut = y;
    energy += y * y;
    // Crossings with a little hysteresis so noise riding on a quiet line does not count.
    constexpr float kHysteresis = 16.0f;
    const int next = y > kHysteresis ? 1 : (y < -kHysteresis ? -1 : sign);
    crossings += next != sign && sign != 0;
    sign = next;
}

bool RingDetector::windowDone(int mergeGapMs)
{
    const float n = static_cast<float>(kWindowSamples);
    const float mean = static_cast<float>(sum_) / n;
    const float total = static_cast<float>(sumSquares_) - mean * mean * n;
    const std::size_t slot = static_cast<std::size_t>(windowIndex_);
    lowHistory_[slot % kPowerWindows] = low_.energy * kDecimation;
    totalHistory_[slot % kPowerWindows] = total;
    crossingHistory_[slot % kCrossingWindows] = low_.crossings;
    ++windowIndex_;
    sum_ = sumSquares_ = 0;
    low_.energy = 0;
    low_.crossings = 0;
    decimated_ = 0;

    const float lowSum = std::accumulate(lowHistory_.begin(), lowHistory_.end(), 0.0f);
    const float totalSum = std::accumulate(totalHistory_.begin(), totalHistory_.end(), 0.0f);
    const int crossings = std::accumulate(crossingHistory_.begin(), crossingHistory_.end(), 0);
    const float lowMeanSquare = lowSum / (n * kPowerWindows);
    // The window itself must be loud too, or the 80 ms sums would stretch a burst's end.
    const bool loudNow = lowHistory_[slot % kPowerWindows] / n >= kRingFloor;
    // Crossings over 160 ms, or over what was heard since rest: 10 Hz gives 3.2, 90 Hz 28.8.
    const int heard = std::min(windowIndex_, kCrossingWindows);
    const bool inBand = crossings * kCrossingWindows >= 3 * heard && crossings * kCrossingWindows <= 29 * heard;
    const bool ringing = loudNow && lowMeanSquare >= kRingFloor && lowSum >= 0.5f * totalSum && inBand;

    if (!ringing) {
        notRinging(kWindowSamples, mergeGapMs);
        return false;
    }
    ++ringingWindows_;
    quietSamples_ = 0;
    if (inRing_ || ringingWindows_ * kWindowSamples < msToSamples(minBurstMs_))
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
        const int minBurstMs = minBurstMs_;
        *this = RingDetector{};
        minBurstMs_ = minBurstMs;
        inRing_ = inRing;
        quietSamples_ = quietSamples;
        quietRun_ = quietRun;
        resting_ = true;
    }
    notRinging(count, mergeGapMs);
}

void RingDetector::reset()
{
    const int minBurstMs = minBurstMs_;
    *this = RingDetector{};
    minBurstMs_ = minBurstMs;
}

}  // namespace bina::dsp
