#include "fsk_demodulator.h"

#include "callerid_types.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

namespace bina::dsp {
namespace {

constexpr double kNominalPeriod = static_cast<double>(kSampleRate) / kFskBaud;
// Loop gains per Gardner error unit, chosen on simulated lines at 4-8 dB SNR with and without a
// 3 % clock offset. A clean transition with the strobe d samples late gives an error of about
// -8 d / period; noise makes it smaller and less steady.
constexpr double kPhaseGain = 0.06;
constexpr double kPeriodGain = 0.001;
// The transmitter clock is followed this far from nominal, either way.
constexpr double kMaxClockOffset = 0.05;

}  // namespace

const FskDemodulator::ToneTable& FskDemodulator::toneTable(int hz)
{
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<const ToneTable>> tables;
    const std::lock_guard lock(mutex);
    auto& table = tables[hz];
    if (!table) {
        auto made = std::make_unique<ToneTable>();
        for (int k = 0; k < kTablePeriod; ++k) {
            const double phase = 2.0 * std::numbers::pi * hz * k / kSampleRate;
            made->cos[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(phase));
            made->sin[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(phase));
        }
        table = std::move(made);
    }
    return *table;
}

FskDemodulator::FskDemodulator(FskTones tones) : mark_(toneTable(tones.markHz)), space_(toneTable(tones.spaceHz))
{
    restart();
}

void FskDemodulator::restart()
{
    taken_ = 0;
    phase_ = 0;
    period_ = kNominalPeriod;
    strobe_ = period_ / 2.0;
    previous_ = 0;
}

float FskDemodulator::decision(double from, double to) const
{
    float mr = 0, mi = 0, sr = 0, si = 0;
    const auto first = static_cast<std::int64_t>(std::floor(from + 0.5));
    const auto last = static_cast<std::int64_t>(std::floor(to + 0.5));
    for (std::int64_t k = first; k <= last; ++k) {
        const double weight = std::min(to, k + 0.5) - std::max(from, k - 0.5);
        if (weight <= 0 || k < 0)
            continue;
        const Mixed& x = history_[static_cast<std::size_t>(k % kHistory)];
        const auto w = static_cast<float>(weight);
        mr += w * x.markRe;
        mi += w * x.markIm;
        sr += w * x.spaceRe;
        si += w * x.spaceIm;
    }
    const float mark = mr * mr + mi * mi;
    const float space = sr * sr + si * si;
    const float total = mark + space;
    return total > 0 ? (mark - space) / total : 0.0f;
}

int FskDemodulator::process(const std::int16_t* samples, int count, float* bits)
{
    int produced = 0;
    for (int n = 0; n < count; ++n) {
        const auto x = static_cast<float>(samples[n]);
        const auto at = static_cast<std::size_t>(phase_);
        history_[static_cast<std::size_t>(taken_ % kHistory)] = {x * mark_.cos[at], -x * mark_.sin[at],
                                                                 x * space_.cos[at], -x * space_.sin[at]};
        ++taken_;
        phase_ = phase_ + 1 == kTablePeriod ? 0 : phase_ + 1;
        // The bit ends once its last sample is in; decide it and the boundary before it.
        if (strobe_ + period_ / 2.0 + 0.5 > static_cast<double>(taken_) || produced == kMaxBitsPerFrame)
            continue;
        const float bit = decision(strobe_ - period_ / 2.0, strobe_ + period_ / 2.0);
        const float boundary = decision(strobe_ - period_, strobe_);
        // Gardner: on a transition the boundary window leans to the bit the strobe is late into.
        const double error = static_cast<double>(boundary) * (previous_ - bit);
        previous_ = bit;
        period_ = std::clamp(period_ + kPeriodGain * error * period_, kNominalPeriod * (1.0 - kMaxClockOffset),
                             kNominalPeriod * (1.0 + kMaxClockOffset));
        strobe_ += period_ + kPhaseGain * error * period_;
        bits[produced++] = bit;
    }
    return produced;
}

}  // namespace bina::dsp
