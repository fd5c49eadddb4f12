#include "dtmf_callerid.h"

#include "detection_limits.h"
#include "spandsp_private.h"

#include <algorithm>
#include <string>

namespace bina::dsp {
namespace {

// Down 3 dB at 500 and 2200 Hz, outside the lowest and highest DTMF tones.
BandPass dtmfBand()
{
    return {500, 2200, {697, 770, 852, 941, 1209, 1336, 1477, 1633}};
}

struct Fields {
    std::string a, b, d;
};

// Splits "A123D456B10C" into its lettered fields; digits before any letter go nowhere.
Fields splitFields(std::string_view body)
{
    Fields f;
    std::string* current = nullptr;
    for (char c : body) {
        switch (c) {
        case 'A':
            current = &f.a;
            break;
        case 'B':
            current = &f.b;
            break;
        case 'D':
            current = &f.d;
            break;
        default:
            if (current)
                current->push_back(c);
        }
    }
    return f;
}

AbsenceReason reasonFromSpecialInfo(std::string_view code)
{
    return code == "10" ? AbsenceReason::Private : AbsenceReason::Unavailable;
}

}  // namespace

std::optional<CallerId> parseDtmfCallerId(std::string_view message)
{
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
    // Line equipment that has no number sends zeros in its place.
    if (start == 'D' && end == 'C' && f.a.empty() && f.b.empty() && !f.d.empty() &&
        f.d.find_first_not_of('0') == std::string::npos) {
        id.reason = AbsenceReason::Unavailable;
        return id;
    }
    id.number = start == 'D' ? f.d : f.a;
    if (id.number.empty())
        id.reason = reasonFromSpecialInfo(f.b);
    return id;
}

DtmfCallerIdReceiver::DtmfCallerIdReceiver(MessageSink& sink)
    : sink_(sink), rx_(dtmf_rx_init(nullptr, &DtmfCallerIdReceiver::onDigits, this)), band_(dtmfBand()),
      framer_(kDtmfFraming), gaps_(kDtmfFraming), rest_(kDtmfBlockSamples)
{}

DtmfCallerIdReceiver::~DtmfCallerIdReceiver()
{
    dtmf_rx_free(rx_);
}

void DtmfCallerIdReceiver::applySettings(const ReceiverSettings& settings)
{
    const DtmfLimits limits{twistLimitDb(settings.twist1Db, kDtmfStandardHighLouderDb),
                            twistLimitDb(settings.twist2Db, kDtmfStandardLowLouderDb),
                            effectiveThresholdDbm0(settings.thresholdDbm0)};
    soundFloor_ = soundFloorEnergy(settings.thresholdDbm0);
    if (limits == limits_)
        return;
    setDtmfLimits(rx_, limits);
    limits_ = limits;
}

void DtmfCallerIdReceiver::reset()
{
    dtmf_rx_init(rx_, &DtmfCallerIdReceiver::onDigits, this);
    band_ = dtmfBand();
    limits_.twistHigh = limits_.twistLow = -1;
    framer_.reset();
    gaps_.reset();
    rest_.reset();
}

void DtmfCallerIdReceiver::process(const std::int16_t* samples, int count, std::int64_t endPosition,
                                   std::int64_t timeoutSamples, FrameSound sound)
{
    samples = band_.frame(samples, count, sound);
    gaps_.keep(samples, count, endPosition, sound != FrameSound::Quiet, framer_.open());
    // Quiet in the band (nothing there, or only what the band-pass took away, such as the ring's
    // 25 Hz) outside a message: dtmf_rx rests (see BlockRest).
    const bool quiet = sound != FrameSound::InBand || frameEnergy(samples, count) < soundFloor_;
    const bool idle = !framer_.open() && !gaps_.holding() && spandsp::atRest(rx_);
    rest_.frame(
        samples, count, endPosition, quiet, idle, spandsp::blockPhase(rx_),
        [this] {
            dtmf_rx_init(rx_, &DtmfCallerIdReceiver::onDigits, this);
            setDtmfLimits(rx_, limits_);
        },
        [this](const std::int16_t* s, int n, std::int64_t end) { hear(s, n, end); });
    if (gaps_.due(endPosition)) {
        if (const auto repaired = gaps_.repair(spandsp::blockPhase(rx_), limits_))
            report(*repaired);
        else
            sink_.droppedMessage();
    }
    if (const auto result = framer_.expire(endPosition, timeoutSamples); result != SymbolFramer::Result::None)
        handle(result);
}

void DtmfCallerIdReceiver::hear(const std::int16_t* samples, int count, std::int64_t endPosition)
{
    // Fed up to the end of each of spandsp's blocks, so a digit's position is that of the block
    // that declared it rather than of the frame: the pace check sees the line's own jitter.
    int done = 0;
    while (done < count) {
        const int piece = std::min(count - done, kDtmfBlockSamples - spandsp::blockPhase(rx_));
        done += piece;
        position_ = endPosition - (count - done);
        dtmf_rx(rx_, samples + done - piece, piece);
    }
}

void DtmfCallerIdReceiver::onDigits(void* user, const char* digits, int len)
{
    auto* self = static_cast<DtmfCallerIdReceiver*>(user);
    for (int i = 0; i < len; ++i)
        self->handle(self->framer_.push(digits[i], self->position_));
}

void DtmfCallerIdReceiver::handle(SymbolFramer::Result result)
{
    if (result == SymbolFramer::Result::Dropped) {
        // One that lost its pace is judged once a second look has the audio after its last digit.
        if (!framer_.brokePace() || !gaps_.hold(framer_.message(), framer_.onsets()))
            sink_.droppedMessage();
    } else if (result == SymbolFramer::Result::Complete) {
        report(framer_.message());
    }
}

void DtmfCallerIdReceiver::report(std::string_view message)
{
    if (auto id = parseDtmfCallerId(message))
        sink_.callerId(*id);
    else
        sink_.droppedMessage();
}

}  // namespace bina::dsp
