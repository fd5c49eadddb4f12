#pragma once

#include "symbol_framer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct dtmf_rx_state_s;

namespace bina::dsp {

// spandsp's DTMF detection block (dtmf.c).
inline constexpr int kDtmfBlockSamples = 102;

// The receiver's dtmf_rx limits in dB before its margins (see detection_limits.h); twists of -1:
// not set since the last reset.
struct DtmfLimits {
    int twistHigh = -1, twistLow = -1, threshold = 0;
    bool operator==(const DtmfLimits&) const = default;
};
// Both dtmf_rx passes must judge tones alike.
void setDtmfLimits(dtmf_rx_state_s* rx, const DtmfLimits& limits);

// dtmf_rx judges fixed blocks of 12.75 ms and declares a digit on two good blocks in a row; a
// 70 ms tone holds only four or five whole blocks, so in noise two bad blocks can lose a digit
// that is plainly there. This keeps the audio the receiver's dtmf_rx heard while a message is
// open; when a message ends with gaps that are whole multiples of its pace, it listens to each
// gap again with fresh dtmf_rx passes on blocks a half and a quarter block either way from the
// first, and fills the gap only when every missing place was heard, no pass disagrees with
// another or with the digits either side, and no place was heard twice. The repaired message
// must keep its pace like any other.
class DtmfGapRepair {
public:
    explicit DtmfGapRepair(FramingRules rules);
    ~DtmfGapRepair();
    DtmfGapRepair(const DtmfGapRepair&) = delete;
    DtmfGapRepair& operator=(const DtmfGapRepair&) = delete;

    void reset();
    // Each band-limited frame, before the receiver's dtmf_rx hears it; open: a message is open.
    void keep(const std::int16_t* samples, int count, std::int64_t endPosition, bool sound, bool open);
    // A message dropped for its pace, judged once due(); false when another one is waiting.
    bool hold(const std::string& message, const std::vector<std::int64_t>& onsets);
    // A message that lost its pace waits for its second look.
    bool holding() const { return repairDue_ >= 0; }
    // True once the audio a second look needs after the held message's last digit is kept.
    bool due(std::int64_t endPosition) const { return repairDue_ >= 0 && endPosition >= repairDue_; }
    // The held message with its gaps filled, or nothing when they cannot be; it is let go either
    // way. rxPhase: how far the receiver's dtmf_rx is into its block.
    std::optional<std::string> repair(int rxPhase, const DtmfLimits& limits);

private:
    struct Heard {
        char digit;
        std::int64_t position;
    };
    static void onDigits(void* user, const char* digits, int len);
    void release();
    bool fillGap(const std::string& message, const std::vector<std::int64_t>& onsets, std::size_t i, long periods,
                 std::string& repaired, std::vector<std::int64_t>& at);
    // A fresh dtmf_rx over what was kept between the two positions, on blocks `shift` samples
    // away from the receiver's; its digits go to rechecked_.
    void recheck(std::int64_t from, std::int64_t to, int shift);

    FramingRules rules_;
    dtmf_rx_state_s* rx_ = nullptr;
    std::int64_t position_ = 0;
    // For the repair under way: where the receiver's last block ended, and its limits.
    std::int64_t blockEnd_ = 0;
    DtmfLimits limits_;
    // What the receiver's dtmf_rx was fed, ending at heardEnd_: the open message and a little
    // before it; empty on a quiet idle line.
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
