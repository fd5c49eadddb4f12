#pragma once

#include "band_pass.h"
#include "callerid_types.h"
#include "message_sink.h"
#include "symbol_framer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct dtmf_rx_state_s;

namespace bina::dsp {

// DTMF caller ID on spandsp's dtmf_rx. Accepted messages (exchanges differ):
//   A<number>[D<redirected>][B<special information>]C   special information 00 = not
//                                                       available, 10 = restricted
//   B<special information>C                             (number field left out)
//   D<number>C                                          (starts with D)
//   A<number>#, D1# (restricted), D2# / D3# (not available)
// Digits outside a message are ignored; a message without its terminator, or whose digits lost
// their steady pace (one missing or extra), is dropped, unless a second look at its audio finds
// every missing digit (see DtmfCallerIdReceiver).
std::optional<CallerId> parseDtmfCallerId(std::string_view message);
// How the receiver cuts the digit stream into those messages.
inline constexpr FramingRules kDtmfFraming{"ABD", "A", "C#", 64, kCallerIdPaceTolerance};

// dtmf_rx judges fixed blocks of 12.75 ms and declares a digit on two good blocks in a row; a
// 70 ms tone holds only four or five whole blocks, so in noise two bad blocks can lose a digit
// that is plainly there. When a message ends with gaps that are whole multiples of its pace,
// the receiver listens to each gap again with fresh dtmf_rx passes on blocks a half and a
// quarter block either way from the first, and fills the gap only when every missing place was
// heard, no pass disagrees with another or with the digits either side, and no place was heard
// twice. The repaired message must keep its pace like any other.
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
    // digit times. sound: the frame may hold a tone, so it is band-limited first.
    void process(const std::int16_t* samples, int count, std::int64_t endPosition,
                 std::int64_t timeoutSamples, bool sound);

private:
    struct Heard {
        char digit;
        std::int64_t position;
    };
    static void onDigits(void* user, const char* digits, int len);
    static void onRecheckDigits(void* user, const char* digits, int len);
    void handle(SymbolFramer::Result result);
    void keep(const std::int16_t* samples, int count, std::int64_t endPosition, bool sound);
    void release();
    bool repair();
    bool fillGap(const std::string& message, const std::vector<std::int64_t>& onsets, std::size_t i, long periods,
                 std::string& repaired, std::vector<std::int64_t>& at);
    // A fresh dtmf_rx over what was kept between the two positions, on blocks `shift` samples
    // away from rx_'s; its digits go to rechecked_.
    void recheck(std::int64_t from, std::int64_t to, int shift);

    MessageSink& sink_;
    dtmf_rx_state_s* rx_;
    dtmf_rx_state_s* recheck_ = nullptr;
    BandPass band_;
    SymbolFramer framer_;
    std::int64_t position_ = 0;
    int twistHigh_ = -1, twistLow_ = -1, threshold_ = 0;
    // What rx_ was fed, ending at heardEnd_: the open message and a little before it; empty
    // on a quiet idle line.
    std::vector<std::int16_t> heard_;
    std::int64_t heardEnd_ = 0;
    // A message that lost its pace, waiting for the audio after its last digit.
    std::string unsteady_;
    std::vector<std::int64_t> unsteadyOnsets_;
    std::int64_t repairDue_ = -1;
    std::vector<Heard> rechecked_;
    std::vector<std::int64_t> scratch_;
};

}  // namespace bina::dsp
