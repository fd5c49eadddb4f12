#include "fsk_callerid.h"

#include "detection_limits.h"
#include "spandsp_private.h"

#include <algorithm>
#include <string>

namespace bina::dsp {
namespace {

constexpr std::array<int, 2> kStandards{ADSI_STANDARD_CLASS, ADSI_STANDARD_CLIP};

// 'P' private; 'O' (out of area) and anything else: not available.
AbsenceReason reasonOf(const std::string& code)
{
    return code == "P" ? AbsenceReason::Private : AbsenceReason::Unavailable;
}

// spandsp's receivers go on this long after the carrier, so a gate that flickers in noise does not
// restart them every other frame.
constexpr int kSpandspHangOverFrames = 5;

}  // namespace

// Walks the message with spandsp's own field parser, which only needs to know the standard.
std::optional<CallerId> parseFskCallerId(const std::uint8_t* msg, std::size_t size)
{
    // adsi_rx delivers at most 255 octets and never fewer than type and length.
    if (size < 2 || size > 255)
        return std::nullopt;
    const int len = static_cast<int>(size);
    const bool mdmf = (msg[0] & 0x80) != 0;
    std::uint8_t type = 0;
    const std::uint8_t* body = nullptr;
    int bodyLen = 0;
    int pos = spandsp::nextField(ADSI_STANDARD_CLASS, msg, len, -1, &type, &body, &bodyLen);
    if (pos < 0 || (type != CLASS_SDMF_CALLERID && type != CLASS_MDMF_CALLERID))
        return std::nullopt;
    CallerId id;
    bool haveNumber = false;
    bool haveReason = false;
    bool haveName = false;
    while (true) {
        // spandsp reads a field's type and length before it checks them against the end.
        if (mdmf && pos < len && pos + 2 > len)
            return std::nullopt;
        if ((pos = spandsp::nextField(ADSI_STANDARD_CLASS, msg, len, pos, &type, &body, &bodyLen)) <= 0)
            break;
        const std::string text(reinterpret_cast<const char*>(body), bodyLen);
        if (type == 0) {
            // SDMF: date and time (8 characters), then the number or one absence character.
            constexpr int kDateTime = 8;
            if (bodyLen < kDateTime)
                return std::nullopt;
            const std::string number = text.substr(kDateTime);
            if (number == "P" || number == "O") {
                id.reason = reasonOf(number);
                haveReason = true;
            } else {
                id.number = number;
                haveNumber = !number.empty();
            }
        } else if (type == CLIP_CALLER_NUMBER) {
            id.number = text;
            haveNumber = !text.empty();
        } else if (type == CLIP_CALLER_NAME) {
            id.name = text;
            haveName = !text.empty();
        } else if (type == CLIP_ABSENCE1) {
            id.reason = reasonOf(text);
            haveReason = true;
        }
    }
    if (pos == -2)
        return std::nullopt;  // structure corrupt
    // Date and time alone, or nothing at all, identify no one (speech makes such short frames).
    if (!haveNumber && !haveReason && !haveName)
        return std::nullopt;
    if (haveNumber)
        id.reason = AbsenceReason::None;
    else if (!haveReason)
        id.reason = AbsenceReason::Unavailable;
    return id;
}

struct FskCallerIdReceiver::Channel {
    FskCallerIdReceiver* owner = nullptr;
    adsi_rx_state_t* rx = nullptr;
    put_bit_func_t framing = nullptr;  // adsi_rx's own bit handler
    void* framingData = nullptr;
    bool deliveredNow = false;
};

FskCallerIdReceiver::FskCallerIdReceiver(MessageSink& sink) : sink_(sink)
{
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        channels_[i] = std::make_unique<Channel>();
        channels_[i]->owner = this;
        channels_[i]->rx = adsi_rx_init(nullptr, kStandards[i], &FskCallerIdReceiver::putMessage, channels_[i].get());
    }
    reset();
}

FskCallerIdReceiver::~FskCallerIdReceiver()
{
    for (auto& c : channels_)
        adsi_rx_free(c->rx);
}

void FskCallerIdReceiver::reset()
{
    restartSpandsp();
    spandspAwake_ = false;
    sinceCarrier_ = kSpandspHangOverFrames;
    samples_ = 0;
    history_.clear();
    restartOwn();
    carrier_ = false;
    cutoff_ = 1;
    copies_.reset();
}

void FskCallerIdReceiver::applySettings(const ReceiverSettings& settings)
{
    const FskModems m = settings.fskModems;
    const std::array<bool, 2> listening{m == FskModems::All || m == FskModems::Bell202,
                                        m == FskModems::All || m == FskModems::V23};
    if (listening != listening_) {
        listening_ = listening;
        reset();
    }
    const int cutoff = effectiveThresholdDbm0(settings.thresholdDbm0);
    if (cutoff == cutoff_)
        return;
    const float level = static_cast<float>(cutoff) - kFskCutoffMarginDb;
    for (auto& c : channels_)
        fsk_rx_signal_cutoff(spandsp::demodulator(c->rx), level);
    cutoff_ = cutoff;
}

void FskCallerIdReceiver::process(const std::int16_t* samples, int count, std::int64_t endPosition, bool carrier)
{
    now_ = endPosition;
    if (carrier != carrier_) {
        restartOwn();
        carrier_ = carrier;
    }
    runSpandsp(samples, count, carrier);
    if (carrier)
        runOwn(samples, count);
    history_.keep(samples, count);
    samples_ += count;
    if (copies_.failureDue(now_))
        sink_.badChecksum();
}

void FskCallerIdReceiver::restartOwn()
{
    for (auto& own : own_) {
        own.demodulator.restart();
        own.framer.restart();
    }
}

void FskCallerIdReceiver::restartSpandsp()
{
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        Channel& c = *channels_[i];
        adsi_rx_init(c.rx, kStandards[i], &FskCallerIdReceiver::putMessage, &c);
        fsk_rx_state_t* fsk = spandsp::demodulator(c.rx);
        // Sit between the demodulator and adsi_rx's framing to see checksum failures, which
        // adsi_rx only logs.
        const spandsp::BitSink framing = spandsp::bitSink(fsk);
        c.framing = framing.put;
        c.framingData = framing.user;
        fsk_rx_set_put_bit(fsk, &FskCallerIdReceiver::putBit, &c);
        if (cutoff_ <= kMaxThresholdDbm0)
            fsk_rx_signal_cutoff(fsk, static_cast<float>(cutoff_) - kFskCutoffMarginDb);
    }
}

// Out of a carrier, fsk_rx only moves its oscillators, its correlation window and its power
// meter, and adsi_rx waits for the carrier; both start their framing afresh when fsk_rx's carrier
// comes up. So they rest outside our carrier, and to wake them they are restarted, set to the
// oscillator phase they would have had, and given the two frames before this one: the window and
// the meter are then as if they had heard everything.
void FskCallerIdReceiver::runSpandsp(const std::int16_t* samples, int count, bool carrier)
{
    sinceCarrier_ = carrier ? 0 : sinceCarrier_ + 1;
    if (!spandspAwake_) {
        if (!carrier)
            return;
        restartSpandsp();
        const std::int64_t from = samples_ - static_cast<std::int64_t>(history_.size());
        for (std::size_t i : listeningChannels()) {
            adsi_rx_state_t* rx = channels_[i]->rx;
            spandsp::skipAhead(spandsp::demodulator(rx), from);
            history_.replay(history_.size(), [rx](const std::int16_t* s, int n) { adsi_rx(rx, s, n); });
        }
        spandspAwake_ = true;
    }
    for (std::size_t i : listeningChannels())
        adsi_rx(channels_[i]->rx, samples, count);
    // Asleep only once their own carrier detection has let go as well: what they would then do
    // with the quiet is nothing a restart does not give back.
    spandspAwake_ = sinceCarrier_ < kSpandspHangOverFrames || spandspCarrier();
}

bool FskCallerIdReceiver::spandspCarrier() const
{
    const std::span<const std::size_t> on = listeningChannels();
    return std::any_of(on.begin(), on.end(),
                       [this](std::size_t i) { return spandsp::carrier(spandsp::demodulator(channels_[i]->rx)); });
}

std::span<const std::size_t> FskCallerIdReceiver::listeningChannels() const
{
    static constexpr std::array<std::size_t, 2> kBoth{0, 1};
    if (listening_[0] && listening_[1])
        return kBoth;
    if (!listening_[0] && !listening_[1])
        return {};
    return std::span<const std::size_t>(kBoth).subspan(listening_[0] ? 0 : 1, 1);
}

void FskCallerIdReceiver::runOwn(const std::int16_t* samples, int count)
{
    std::array<float, FskDemodulator::kMaxBitsPerFrame> bits{};
    for (std::size_t i : listeningChannels()) {
        OwnChannel& own = own_[i];
        const int n = own.demodulator.process(samples, count, bits.data());
        for (int i = 0; i < n; ++i) {
            switch (own.framer.bit(bits[static_cast<std::size_t>(i)])) {
            case FskMessageFramer::Result::Message:
                delivered(own.framer.message().data(), static_cast<int>(own.framer.message().size()));
                break;
            case FskMessageFramer::Result::BadChecksum:
                checksumFailed();
                break;
            case FskMessageFramer::Result::None:
                break;
            }
        }
    }
}

void FskCallerIdReceiver::putBit(void* user, int bit)
{
    auto& c = *static_cast<Channel*>(user);
    const spandsp::AdsiFraming s = spandsp::framing(c.rx);
    const std::size_t kept = s.message.size();
    // This bit is the stop bit of the last byte (type, length, body, checksum) of a message.
    const bool completes = bit >= 0 && s.bitPosition > 8 && kept >= 2 && kept + 1 == s.message[1] + 3u;
    const bool known = completes && isFskMessageType(s.message[0]);
    c.deliveredNow = false;
    c.framing(c.framingData, bit);
    if (known && spandsp::framing(c.rx).message.empty() && !c.deliveredNow)
        c.owner->checksumFailed();
}

void FskCallerIdReceiver::putMessage(void* user, const std::uint8_t* msg, int len)
{
    auto& c = *static_cast<Channel*>(user);
    c.deliveredNow = true;
    c.owner->delivered(msg, len);
}

void FskCallerIdReceiver::delivered(const std::uint8_t* msg, int len)
{
    if (!copies_.fresh({msg, static_cast<std::size_t>(len)}, now_))
        return;
    if (auto id = parseFskCallerId(msg, static_cast<std::size_t>(len)))
        sink_.callerId(*id);
}

void FskCallerIdReceiver::checksumFailed()
{
    copies_.failed(now_);
}

}  // namespace bina::dsp
