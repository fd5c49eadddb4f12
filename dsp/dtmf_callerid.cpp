#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include "dtmf_callerid.h"

#include "detection_limits.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace bina::dsp {
namespace {

// spandsp's DTMF detection block (dtmf.c).
constexpr int kBlockSamples = 102;
// Audio kept before a message opens: a second look at its first gap starts half a pace before
// the start digit was declared, so paces up to 256 ms are covered.
constexpr std::size_t kLeadSamples = 1024;
// Bound on what one message keeps (a stalled or endless one): 20 s.
constexpr std::size_t kMostHeard = 20 * kSampleRate;
// Down 3 dB at 500 and 2200 Hz, outside the lowest and highest DTMF tones.
BandPass dtmfBand() { return {500, 2200, {697, 770, 852, 941, 1209, 1336, 1477, 1633}}; }

struct Fields {
    std::string a, b, d;
};

// Splits "A123D456B10C" into its lettered fields; digits before any letter go nowhere.
Fields splitFields(std::string_view body) {
    Fields f;
    std::string* current = nullptr;
    for (char c : body) {
        switch (c) {
        case 'A': current = &f.a; break;
        case 'B': current = &f.b; break;
        case 'D': current = &f.d; break;
        default:
            if (current)
                current->push_back(c);
        }
    }
    return f;
}

bool isIn(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

AbsenceReason reasonFromSpecialInfo(std::string_view code) {
    return code == "10" ? AbsenceReason::Private : AbsenceReason::Unavailable;
}

}  // namespace

std::optional<CallerId> parseDtmfCallerId(std::string_view message) {
    if (message.size() < 2)
        return std::nullopt;
    const char start = message.front();
    const char end = message.back();
    if ((start != 'A' && start != 'B' && start != 'D') || (end != 'C' && end != '#'))
        return std::nullopt;
    const Fields f = splitFields(message.substr(0, message.size() - 1));

    CallerId id;
    if (start == 'D' && end == '#' && f.a.empty() && f.d.size() == 1) {
        id.reason = f.d == "1" ? AbsenceReason::Private : AbsenceReason::Unavailable;
        return id;
    }
    id.number = start == 'D' ? f.d : f.a;
    if (id.number.empty())
        id.reason = reasonFromSpecialInfo(f.b);
    return id;
}

DtmfCallerIdReceiver::DtmfCallerIdReceiver(MessageSink& sink)
    : sink_(sink), rx_(dtmf_rx_init(nullptr, &DtmfCallerIdReceiver::onDigits, this)), band_(dtmfBand()),
      framer_(kDtmfFraming) {}

DtmfCallerIdReceiver::~DtmfCallerIdReceiver() {
    if (recheck_)
        dtmf_rx_free(recheck_);
    dtmf_rx_free(rx_);
}

void DtmfCallerIdReceiver::applySettings(const ReceiverSettings& settings) {
    const int high = twistLimitDb(settings.twist1Db, kDtmfStandardHighLouderDb);
    const int low = twistLimitDb(settings.twist2Db, kDtmfStandardLowLouderDb);
    const int threshold = effectiveThresholdDbm0(settings.thresholdDbm0);
    if (high == twistHigh_ && low == twistLow_ && threshold == threshold_)
        return;
    // spandsp names the low-group-louder limit "twist" and the other "reverse twist".
    dtmf_rx_parms(rx_, -1, low + kDtmfMarginDb, high + kDtmfMarginDb, threshold - kDtmfMarginDb);
    twistHigh_ = high;
    twistLow_ = low;
    threshold_ = threshold;
}

void DtmfCallerIdReceiver::reset() {
    dtmf_rx_init(rx_, &DtmfCallerIdReceiver::onDigits, this);
    band_ = dtmfBand();
    twistHigh_ = twistLow_ = -1;
    framer_.reset();
    release();
    repairDue_ = -1;
}

void DtmfCallerIdReceiver::process(const std::int16_t* samples, int count, std::int64_t endPosition,
                                   std::int64_t timeoutSamples, bool sound) {
    samples = band_.frame(samples, count, sound);
    if (sound || !heard_.empty() || framer_.open() || repairDue_ >= 0)
        keep(samples, count, endPosition, sound);
    // Fed up to the end of each of spandsp's blocks, so a digit's position is that of the block
    // that declared it rather than of the frame: the pace check sees the line's own jitter.
    int done = 0;
    while (done < count) {
        const int piece = std::min(count - done, kBlockSamples - rx_->current_sample);
        done += piece;
        position_ = endPosition - (count - done);
        dtmf_rx(rx_, samples + done - piece, piece);
    }
    if (repairDue_ >= 0 && endPosition >= repairDue_) {
        repairDue_ = -1;
        if (!repair())
            sink_.droppedMessage();
    }
    if (const auto result = framer_.expire(endPosition, timeoutSamples); result != SymbolFramer::Result::None)
        handle(result);
}

void DtmfCallerIdReceiver::keep(const std::int16_t* samples, int count, std::int64_t endPosition, bool sound) {
    const bool needed = framer_.open() || repairDue_ >= 0;
    if (!needed && !sound) {
        // Quiet holds no digit: nothing before it is worth keeping.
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

void DtmfCallerIdReceiver::release() {
    heard_.clear();
    heard_.shrink_to_fit();
}

void DtmfCallerIdReceiver::onDigits(void* user, const char* digits, int len) {
    auto* self = static_cast<DtmfCallerIdReceiver*>(user);
    for (int i = 0; i < len; ++i)
        self->handle(self->framer_.push(digits[i], self->position_));
}

void DtmfCallerIdReceiver::onRecheckDigits(void* user, const char* digits, int len) {
    auto* self = static_cast<DtmfCallerIdReceiver*>(user);
    for (int i = 0; i < len; ++i)
        self->rechecked_.push_back({digits[i], self->position_});
}

void DtmfCallerIdReceiver::handle(SymbolFramer::Result result) {
    if (result == SymbolFramer::Result::Dropped && framer_.brokePace() && repairDue_ < 0) {
        // Judged once the audio a second look needs after the last digit has been heard.
        unsteady_ = framer_.message();
        unsteadyOnsets_ = framer_.onsets();
        repairDue_ = unsteadyOnsets_.back() + 3 * medianInterval(unsteadyOnsets_, scratch_) / 4;
    } else if (result == SymbolFramer::Result::Dropped) {
        sink_.droppedMessage();
    } else if (result == SymbolFramer::Result::Complete) {
        if (auto id = parseDtmfCallerId(framer_.message()))
            sink_.callerId(*id);
        else
            sink_.droppedMessage();
    }
}

bool DtmfCallerIdReceiver::repair() {
    const std::string message = std::move(unsteady_);
    const std::vector<std::int64_t> onsets = std::move(unsteadyOnsets_);
    const std::int64_t pace = medianInterval(onsets, scratch_);
    if (pace <= 0)
        return false;
    std::string repaired;
    std::vector<std::int64_t> at;
    for (std::size_t i = 0; i < message.size(); ++i) {
        repaired.push_back(message[i]);
        at.push_back(onsets[i]);
        if (i + 1 == message.size())
            break;
        const std::int64_t gap = onsets[i + 1] - onsets[i];
        if (static_cast<double>(gap) <= static_cast<double>(pace) * kDtmfFraming.paceTolerance)
            continue;
        const long periods = std::lround(static_cast<double>(gap) / static_cast<double>(pace));
        if (periods < 2 || !fillGap(message, onsets, i, periods, repaired, at))
            return false;
    }
    // The framer's own bounds: its end symbol may come one past maxLength.
    if (repaired.size() > kDtmfFraming.maxLength + 1 || !steadyPace(at, kDtmfFraming.paceTolerance, scratch_))
        return false;
    const auto id = parseDtmfCallerId(repaired);
    if (id)
        sink_.callerId(*id);
    return id.has_value();
}

bool DtmfCallerIdReceiver::fillGap(const std::string& message, const std::vector<std::int64_t>& onsets, std::size_t i,
                                   long periods, std::string& repaired, std::vector<std::int64_t>& at) {
    // The gap cut into one cell per period: cell 0 and the last are the digits either side, the
    // others are where the missing ones belong. Every digit a pass declares falls in a cell.
    const std::int64_t left = onsets[i];
    const double step = static_cast<double>(onsets[i + 1] - left) / static_cast<double>(periods);
    const auto cells = static_cast<std::size_t>(periods) + 1;
    std::string found(cells, '\0');
    std::vector<std::int64_t> foundAt(cells, 0);
    std::vector<int> heard(cells);
    const auto half = static_cast<std::int64_t>(step / 2);
    for (int shift : {kBlockSamples / 2, kBlockSamples / 4, 3 * kBlockSamples / 4}) {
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
                (inside && (isIn(kDtmfFraming.restarts, h.digit) || isIn(kDtmfFraming.ends, h.digit))))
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

void DtmfCallerIdReceiver::recheck(std::int64_t from, std::int64_t to, int shift) {
    const std::int64_t start = heardEnd_ - static_cast<std::int64_t>(heard_.size());
    from = std::max(from, start);
    to = std::min(to, heardEnd_);
    rechecked_.clear();
    // Blocks `shift` samples away from rx_'s, which has been fed up to heardEnd_.
    const std::int64_t blockEnd = heardEnd_ - rx_->current_sample;
    std::int64_t offset = (blockEnd + shift - from) % kBlockSamples;
    if (offset < 0)
        offset += kBlockSamples;
    std::int64_t next = from + offset;
    // Made on the first repair: most ports never need one.
    recheck_ = dtmf_rx_init(recheck_, &DtmfCallerIdReceiver::onRecheckDigits, this);
    dtmf_rx_parms(recheck_, -1, twistLow_ + kDtmfMarginDb, twistHigh_ + kDtmfMarginDb, threshold_ - kDtmfMarginDb);
    const std::int64_t keptPosition = position_;
    while (next < to) {
        const auto piece = static_cast<int>(std::min<std::int64_t>(to - next, kBlockSamples));
        position_ = next + piece;
        dtmf_rx(recheck_, heard_.data() + (next - start), piece);
        next += piece;
    }
    position_ = keptPosition;
}

}  // namespace bina::dsp
