#pragma once

#include "callerid_types.h"
#include "frame_history.h"
#include "fsk_demodulator.h"
#include "fsk_message_framer.h"
#include "message_copies.h"
#include "message_sink.h"
#include "receiver_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct adsi_rx_state_s;

namespace bina::dsp {

// FSK caller ID: two spandsp adsi_rx receivers at once, Bell 202 (ADSI_STANDARD_CLASS) and V.23
// (ADSI_STANDARD_CLIP), or only the one of them the settings ask for (fskModems), and beside each
// our own demodulator (FskDemodulator, FskMessageFramer),
// which keeps its bit timing through noise where fsk_rx loses it. Each receiver demodulates the
// other modem's signal as well, so a message several deliver within MessageCopies::kWindowMs is
// reported once. SDMF (0x04) and MDMF (0x80) caller-ID messages
// are decoded: number, name, and the absence reasons 'P' (private) / 'O' (unavailable) of the
// number, in SDMF and in the absence parameter (0x04) of MDMF; a message with a name but neither
// number nor reason is "unavailable". A message with none of the three (empty, or only the date
// and time) is no caller ID, and neither is any other message type.
// A message whose checksum fails is dropped by spandsp; it is counted once, unless a good copy
// arrived within the window, after the window has passed.

// The fields of one message as adsi_rx hands it over (type, length, body; checksum already
// checked and cut off). nullopt for another message type, a broken structure or a message that
// carries no number, reason or name. Fields are raw.
std::optional<CallerId> parseFskCallerId(const std::uint8_t* msg, std::size_t len);

class FskCallerIdReceiver {
public:
    explicit FskCallerIdReceiver(MessageSink& sink);
    ~FskCallerIdReceiver();
    FskCallerIdReceiver(const FskCallerIdReceiver&) = delete;
    FskCallerIdReceiver& operator=(const FskCallerIdReceiver&) = delete;

    // The threshold is the FSK receivers' carrier cutoff (fsk_rx_signal_cutoff): below it
    // nothing is demodulated.
    void applySettings(const ReceiverSettings& settings);
    void reset();
    // One frame (count <= kFrameSamples) as the FSK carrier gate lets it through (fsk_carrier_gate.h).
    void process(const std::int16_t* samples, int count, std::int64_t endPosition, bool carrier);

private:
    struct Channel;
    struct OwnChannel {
        explicit OwnChannel(FskTones tones) : demodulator(tones) {}
        FskDemodulator demodulator;
        FskMessageFramer framer;
    };
    // Our demodulators run only on the gate's carrier, spandsp's a little longer (see runSpandsp).
    void runOwn(const std::int16_t* samples, int count);
    void restartOwn();
    void runSpandsp(const std::int16_t* samples, int count, bool carrier);
    void restartSpandsp();
    bool spandspCarrier() const;
    // Bell 202 is channel 0, V.23 channel 1 (of channels_ and own_).
    std::span<const std::size_t> listeningChannels() const;
    static void putBit(void* user, int bit);
    static void putMessage(void* user, const std::uint8_t* msg, int len);
    void delivered(const std::uint8_t* msg, int len);
    void checksumFailed();

    MessageSink& sink_;
    std::array<std::unique_ptr<Channel>, 2> channels_;
    std::array<OwnChannel, 2> own_{OwnChannel{kBell202Tones}, OwnChannel{kV23Tones}};
    std::array<bool, 2> listening_{true, true};
    bool carrier_ = false;
    bool spandspAwake_ = false;
    int sinceCarrier_ = 0;      // frames
    std::int64_t samples_ = 0;  // since spandsp's receivers were made, asleep or not
    FrameHistory history_;      // as spandsp's receivers hear it
    std::int64_t now_ = 0;
    MessageCopies copies_;
    int cutoff_ = 1;
};

}  // namespace bina::dsp
