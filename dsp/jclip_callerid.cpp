#include "jclip_callerid.h"

#include "detection_limits.h"
#include "spandsp_private.h"

#include <array>
#include <string>

namespace bina::dsp {
namespace {

constexpr std::uint8_t kCallerIdFrame = JCLIP_MDMF_CALLERID;
// As for the other FSK receivers: spandsp's demodulator goes on this long after the carrier.
constexpr int kHangOverFrames = 5;

AbsenceReason reasonOf(const std::string& code)
{
    return code == "P" ? AbsenceReason::Private : AbsenceReason::Unavailable;
}

}  // namespace

std::optional<CallerId> parseJclipCallerId(std::span<const std::uint8_t> text)
{
    if (text.size() < 2 || text[0] != kCallerIdFrame || text[1] != text.size() - 2)
        return std::nullopt;
    CallerId id;
    bool haveNumber = false;
    bool haveReason = false;
    for (std::size_t pos = 2; pos < text.size();) {
        if (pos + 2 > text.size() || pos + 2 + text[pos + 1] > text.size())
            return std::nullopt;  // a parameter runs past the information
        const std::uint8_t type = text[pos];
        const std::string value(reinterpret_cast<const char*>(text.data() + pos + 2), text[pos + 1]);
        pos += 2 + value.size();
        if (type == JCLIP_CALLER_NUMBER) {
            id.number = value;
            haveNumber = !value.empty();
        } else if (type == JCLIP_ABSENCE && !value.empty()) {
            id.reason = reasonOf(value);
            haveReason = true;
        } else if (type == JCLIP_DIALED_NUMBER) {
            id.dialled = value;
        }
    }
    if (!haveNumber && !haveReason)
        return std::nullopt;
    if (haveNumber)
        id.reason = AbsenceReason::None;
    return id;
}

JclipCallerIdReceiver::JclipCallerIdReceiver(MessageSink& sink)
    : sink_(sink), rx_(adsi_rx_init(nullptr, ADSI_STANDARD_JCLIP, &JclipCallerIdReceiver::putMessage, this))
{
    reset();
}

JclipCallerIdReceiver::~JclipCallerIdReceiver()
{
    adsi_rx_free(rx_);
}

void JclipCallerIdReceiver::reset()
{
    awake_ = false;
    sinceCarrier_ = kHangOverFrames;
    carrier_ = false;
    history_.clear();
    spandspFramer_.restart();
    own_.restart();
    ownFramer_.restart();
    copies_.reset();
    cutoff_ = 1;
}

void JclipCallerIdReceiver::applySettings(const ReceiverSettings& settings)
{
    const int cutoff = effectiveThresholdDbm0(settings.thresholdDbm0);
    if (cutoff == cutoff_)
        return;
    cutoff_ = cutoff;
    fsk_rx_signal_cutoff(spandsp::demodulator(rx_), static_cast<float>(cutoff) - kFskCutoffMarginDb);
}

void JclipCallerIdReceiver::wakeSpandsp()
{
    // adsi_rx's framing is left out: every bit goes to ours.
    adsi_rx_init(rx_, ADSI_STANDARD_JCLIP, &JclipCallerIdReceiver::putMessage, this);
    fsk_rx_state_t* fsk = spandsp::demodulator(rx_);
    fsk_rx_set_put_bit(fsk, &JclipCallerIdReceiver::putBit, this);
    fsk_rx_signal_cutoff(fsk, static_cast<float>(cutoff_) - kFskCutoffMarginDb);
    spandspFramer_.restart();
    // The frames before the carrier fill its correlation window and power meter.
    history_.replay(history_.size(), [this](const std::int16_t* s, int n) { adsi_rx(rx_, s, n); });
    awake_ = true;
}

void JclipCallerIdReceiver::process(const std::int16_t* samples, int count, std::int64_t endPosition, bool carrier)
{
    now_ = endPosition;
    if (carrier != carrier_) {
        own_.restart();
        ownFramer_.restart();
        carrier_ = carrier;
    }
    sinceCarrier_ = carrier ? 0 : sinceCarrier_ + 1;
    if (!awake_ && carrier)
        wakeSpandsp();
    if (awake_) {
        adsi_rx(rx_, samples, count);
        awake_ = sinceCarrier_ < kHangOverFrames || spandsp::carrier(spandsp::demodulator(rx_));
    }
    if (carrier) {
        std::array<float, FskDemodulator::kMaxBitsPerFrame> bits{};
        const int n = own_.process(samples, count, bits.data());
        for (int i = 0; i < n; ++i)
            framed(ownFramer_.bit(bits[static_cast<std::size_t>(i)]), ownFramer_);
    }
    history_.keep(samples, count);
    if (copies_.failureDue(now_))
        sink_.badChecksum();
}

void JclipCallerIdReceiver::putBit(void* user, int bit)
{
    auto* self = static_cast<JclipCallerIdReceiver*>(user);
    if (bit < 0) {
        // Carrier up or down: a frame in progress is over.
        self->spandspFramer_.restart();
        return;
    }
    self->framed(self->spandspFramer_.bit(bit ? 1.0f : -1.0f), self->spandspFramer_);
}

void JclipCallerIdReceiver::putMessage(void*, const std::uint8_t*, int)
{
    // Never called: the demodulator's bits no longer reach adsi_rx's framing.
}

void JclipCallerIdReceiver::framed(JclipFramer::Result result, const JclipFramer& framer)
{
    if (result == JclipFramer::Result::BadCrc) {
        copies_.failed(now_);
    } else if (result == JclipFramer::Result::Message && copies_.fresh(framer.message(), now_)) {
        if (auto id = parseJclipCallerId(framer.message()))
            sink_.callerId(*id);
    }
}

}  // namespace bina::dsp
