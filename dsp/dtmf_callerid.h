#pragma once

#include "band_pass.h"
#include "block_rest.h"
#include "callerid_types.h"
#include "dtmf_gap_repair.h"
#include "message_sink.h"
#include "receiver_settings.h"
#include "symbol_framer.h"

#include <cstdint>
#include <optional>
#include <string_view>

struct dtmf_rx_state_s;

namespace bina::dsp {

// DTMF caller ID on spandsp's dtmf_rx. Accepted messages (exchanges differ):
//   A<number>[D<redirected>][B<special information>]C   special information 00 = not
//                                                       available, 10 = restricted
//   B<special information>C                             (number field left out)
//   D<number>C                                          (starts with D; only zeros: not available)
//   A<number>#, D1# (restricted), D2# / D3# (not available)
// Digits outside a message are ignored; a message without its terminator, or whose digits lost
// their steady pace (one missing or extra), is dropped, unless a second look at its audio finds
// every missing digit (see DtmfGapRepair).
std::optional<CallerId> parseDtmfCallerId(std::string_view message);
// How the receiver cuts the digit stream into those messages.
inline constexpr FramingRules kDtmfFraming{"ABD", "A", "C#", 64, kCallerIdPaceTolerance};

class DtmfCallerIdReceiver {
public:
    explicit DtmfCallerIdReceiver(MessageSink& sink);
    ~DtmfCallerIdReceiver();
    DtmfCallerIdReceiver(const DtmfCallerIdReceiver&) = delete;
    DtmfCallerIdReceiver& operator=(const DtmfCallerIdReceiver&) = delete;

    // twist1 -> spandsp's reverse twist (high group louder), twist2 -> its normal twist (low
    // group louder), threshold per tone; see detection_limits.h.
    void applySettings(const ReceiverSettings& settings);
    void reset();
    // One frame (count <= kFrameSamples). endPosition: sample index just after it, used for
    // digit times. sound: whether the frame may hold a tone (then it is band-limited first).
    void process(const std::int16_t* samples, int count, std::int64_t endPosition, std::int64_t timeoutSamples,
                 FrameSound sound);

private:
    void hear(const std::int16_t* samples, int count, std::int64_t endPosition);
    static void onDigits(void* user, const char* digits, int len);
    void handle(SymbolFramer::Result result);
    void report(std::string_view message);

    MessageSink& sink_;
    dtmf_rx_state_s* rx_;
    BandPass band_;
    SymbolFramer framer_;
    DtmfGapRepair gaps_;
    BlockRest rest_;
    std::int64_t position_ = 0;
    DtmfLimits limits_;
    std::int64_t soundFloor_ = 0;  // frame energy
};

}  // namespace bina::dsp
