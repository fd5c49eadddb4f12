#pragma once

#include "callerid_types.h"
#include "frame_history.h"
#include "fsk_demodulator.h"
#include "jclip_framer.h"
#include "message_copies.h"
#include "message_sink.h"
#include "receiver_settings.h"

#include <cstdint>
#include <optional>
#include <span>

struct adsi_rx_state_s;

namespace bina::dsp {

// Japanese caller ID (NTT's number display): V.23 tones at 1200 baud, sent once the line has
// answered the exchange's CAR signal. The board never answers CAR (it is no ring either): this
// receiver only listens, so it hears the message when something else on the line answered.
// spandsp's adsi_rx for ADSI_STANDARD_JCLIP demodulates (its fsk_rx on V.23), beside our own
// demodulator; both feed our framing (JclipFramer), since adsi_rx's own takes the length from the
// one octet after the type and so loses every frame whose length or information holds a doubled
// DLE. What the two deliver within MessageCopies::kWindowMs is one message.
//
// Caller-ID frames (type 0x40) carry the caller's number (0x02), the reason it is absent (0x04:
// 'P' private; 'O' unavailable, 'C' public telephone, 'S' service conflict and anything else
// unavailable) and the number dialled (0x09). One with neither number nor reason is no caller ID.
std::optional<CallerId> parseJclipCallerId(std::span<const std::uint8_t> text);

class JclipCallerIdReceiver {
public:
    explicit JclipCallerIdReceiver(MessageSink& sink);
    ~JclipCallerIdReceiver();
    JclipCallerIdReceiver(const JclipCallerIdReceiver&) = delete;
    JclipCallerIdReceiver& operator=(const JclipCallerIdReceiver&) = delete;

    // The threshold is fsk_rx's carrier cutoff, as for the other FSK receivers.
    void applySettings(const ReceiverSettings& settings);
    void reset();
    // One frame (count <= kFrameSamples) as the FSK carrier gate lets it through (fsk_carrier_gate.h).
    void process(const std::int16_t* samples, int count, std::int64_t endPosition, bool carrier);

private:
    void wakeSpandsp();
    static void putBit(void* user, int bit);
    static void putMessage(void* user, const std::uint8_t* msg, int len);
    void framed(JclipFramer::Result result, const JclipFramer& framer);

    MessageSink& sink_;
    adsi_rx_state_s* rx_;
    JclipFramer spandspFramer_;
    FskDemodulator own_{kV23Tones};
    JclipFramer ownFramer_;
    FrameHistory history_;
    MessageCopies copies_;
    bool carrier_ = false;
    bool awake_ = false;
    int sinceCarrier_ = 0;  // frames
    std::int64_t now_ = 0;
    int cutoff_ = 1;
};

}  // namespace bina::dsp
