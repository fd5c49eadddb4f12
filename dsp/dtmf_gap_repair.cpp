#include "dtmf_gap_repair.h"

#include "callerid_types.h"
#include "detection_limits.h"
#include "frame_power.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace bina::dsp {
namespace {

// Audio kept before a message opens: a second look at its first gap starts half a pace before
// the start digit was declared, so paces up to 256 ms are covered.
constexpr std::size_t kLeadSamples = 1024;
// Bound on what one message keeps (a stalled or endless one): 20 s.
constexpr std::size_t kMostHeard = 20 * kSampleRate;

bool isIn(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

}  // namespace

void setDtmfLimits(dtmf_rx_state_s* rx, const DtmfLimits& limits)
{
    // spandsp names the low-group-louder limit "twist" and the other "reverse twist".
    dtmf_rx_parms(rx, -1, limits.twistLow + kDtmfMarginDb, limits.twistHigh + kDtmfMarginDb,
                  limits.threshold - kDtmfMarginDb);
}

DtmfGapRepair::DtmfGapRepair(FramingRules rules) : rules_(rules) {}

DtmfGapRepair::~DtmfGapRepair()
{
    if (rx_)
        dtmf_rx_free(rx_);
}

void DtmfGapRepair::reset()
{
    release();
    repairDue_ = -1;
}

void DtmfGapRepair::keep(const std::int16_t* samples, int count, std::int64_t endPosition, bool sound, bool open)
{
    const bool needed = open || repairDue_ >= 0;
    if (!needed && !sound) {
        // Quiet holds no digit: nothing before it is worth keeping.
        if (!heard_.empty())
            release();
        return;
    }
    if (heardEnd_ != endPosition - count)
        heard_.clear();
    if (heard_.capacity() == 0)
        heard_.reserve(2 * kLeadSamples + kFrameSamples);
    heard_.insert(heard_.end(), samples, samples + count);
    heardEnd_ = endPosition;
    if (!needed && heard_.size() > 2 * kLeadSamples) {
        heard_.erase(heard_.begin(), heard_.end() - kLeadSamples);
        // A message's worth of room is given back once it is over.
        if (heard_.capacity() > 8 * kLeadSamples)
            heard_.shrink_to_fit();
    } else if (heard_.size() > kMostHeard) {
        heard_.erase(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(heard_.size() / 2));
    }
}

void DtmfGapRepair::release()
{
    heard_.clear();
    heard_.shrink_to_fit();
}

bool DtmfGapRepair::hold(const std::string& message, const std::vector<std::int64_t>& onsets)
{
    if (repairDue_ >= 0)
        return false;
    unsteady_ = message;
    unsteadyOnsets_ = onsets;
    repairDue_ = unsteadyOnsets_.back() + 3 * medianInterval(unsteadyOnsets_, scratch_) / 4;
    return true;
}

void DtmfGapRepair::onDigits(void* user, const char* digits, int len)
{
    auto* self = static_cast<DtmfGapRepair*>(user);
    for (int i = 0; i < len; ++i)
        self->rechecked_.push_back({digits[i], self->position_});
}

std::optional<std::string> DtmfGapRepair::repair(int rxPhase, const DtmfLimits& limits)
{
    repairDue_ = -1;
    blockEnd_ = heardEnd_ - rxPhase;
    limits_ = limits;
    const std::string message = std::move(unsteady_);
    const std::vector<std::int64_t> onsets = std::move(unsteadyOnsets_);
    const std::int64_t pace = medianInterval(onsets, scratch_);
    if (pace <= 0)
        return std::nullopt;
    std::string repaired;
    std::vector<std::int64_t> at;
    for (std::size_t i = 0; i < message.size(); ++i) {
        repaired.push_back(message[i]);
        at.push_back(onsets[i]);
        if (i + 1 == message.size())
            break;
        const std::int64_t gap = onsets[i + 1] - onsets[i];
        if (static_cast<double>(gap) <= static_cast<double>(pace) * rules_.paceTolerance)
            continue;
        const long periods = std::lround(static_cast<double>(gap) / static_cast<double>(pace));
        if (periods < 2 || !fillGap(message, onsets, i, periods, repaired, at))
            return std::nullopt;
    }
    // The framer's own bounds: its end symbol may come one past maxLength.
    if (repaired.size() > rules_.maxLength + 1 || !steadyPace(at, rules_.paceTolerance, scratch_))
        return std::nullopt;
    return repaired;
}

bool DtmfGapRepair::fillGap(const std::string& message, const std::vector<std::int64_t>& onsets, std::size_t i,
                            long periods, std::string& repaired, std::vector<std::int64_t>& at)
{
    // The gap cut into one cell per period: cell 0 and the last are the digits either side, the
    // others are where the missing ones belong. Every digit a pass declares falls in a cell.
    const std::int64_t left = onsets[i];
    const double step = static_cast<double>(onsets[i + 1] - left) / static_cast<double>(periods);
    const auto cells = static_cast<std::size_t>(periods) + 1;
    std::string found(cells, '\0');
    std::vector<std::int64_t> foundAt(cells, 0);
    std::vector<int> heard(cells);
    const auto half = static_cast<std::int64_t>(step / 2);
    for (int shift : {kDtmfBlockSamples / 2, kDtmfBlockSamples / 4, 3 * kDtmfBlockSamples / 4}) {
        recheck(left - half, onsets[i + 1] + half, shift);
        std::fill(heard.begin(), heard.end(), 0);
        for (const Heard& h : rechecked_) {
            const long cell = std::lround(static_cast<double>(h.position - left) / step);
            if (cell < 0 || cell >= static_cast<long>(cells))
                continue;
            const auto c = static_cast<std::size_t>(cell);
            const bool inside = c > 0 && c + 1 < cells;
            const char expected = c == 0 ? message[i] : inside ? found[c] : message[i + 1];
            // Two digits in one cell, a neighbour heard as another digit, passes that disagree,
            // or a letter that would have cut the message: the gap stays unexplained.
            if (++heard[c] > 1 || (expected != '\0' && h.digit != expected) ||
                (inside && (isIn(rules_.restarts, h.digit) || isIn(rules_.ends, h.digit))))
                return false;
            if (found[c] == '\0') {
                found[c] = h.digit;
                foundAt[c] = h.position;
            }
        }
    }
    for (std::size_t c = 1; c + 1 < cells; ++c) {
        if (found[c] == '\0')
            return false;
        repaired.push_back(found[c]);
        at.push_back(foundAt[c]);
    }
    return true;
}

void DtmfGapRepair::recheck(std::int64_t from, std::int64_t to, int shift)
{
    const std::int64_t start = heardEnd_ - static_cast<std::int64_t>(heard_.size());
    from = std::max(from, start);
    to = std::min(to, heardEnd_);
    rechecked_.clear();
    std::int64_t offset = (blockEnd_ + shift - from) % kDtmfBlockSamples;
    if (offset < 0)
        offset += kDtmfBlockSamples;
    std::int64_t next = from + offset;
    // Made on the first repair: most ports never need one.
    rx_ = dtmf_rx_init(rx_, &DtmfGapRepair::onDigits, this);
    setDtmfLimits(rx_, limits_);
    while (next < to) {
        const auto piece = static_cast<int>(std::min<std::int64_t>(to - next, kDtmfBlockSamples));
        position_ = next + piece;
        dtmf_rx(rx_, heard_.data() + (next - start), piece);
        next += piece;
    }
}

}  // namespace bina::dsp
