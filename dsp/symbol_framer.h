#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bina::dsp {

// Collects in-band signalling symbols (DTMF digits, MF signals) into one message: from a start
// symbol to an end symbol. A message that stalls longer than the timeout, grows past maxLength
// or is interrupted by a restart symbol is abandoned and reported as dropped; symbols outside
// a message are ignored.
//
// Caller ID by tones has no checksum, but its symbols come at a steady pace. A symbol lost to
// noise leaves one onset-to-onset interval about twice the message's median, a symbol split or
// added by a glitch leaves one well under it; with paceTolerance set, a message with at least
// kMinPaceIntervals intervals is dropped at its end when any interval is above
// median × paceTolerance or below median / paceTolerance. Relative, so any exchange's pace works.
struct FramingRules {
    std::string_view starts;    // open a message when idle
    std::string_view restarts;  // abandon the open message and start a new one
    std::string_view ends;      // close the message
    std::size_t maxLength = 64;
    double paceTolerance = 0;  // 0: pace not checked
};
inline constexpr std::size_t kMinPaceIntervals = 3;
// Simulated calls at 6..30 dB SNR, twist, level and clock offset: messages decoded right kept
// every interval within 0.82..1.27 of their median (late detection in noise, up to 3 blocks);
// those missing one digit had their longest at 1.64 or more, several missing ones or an extra
// one a shortest under 0.6.
inline constexpr double kCallerIdPaceTolerance = 1.5;

// Median onset-to-onset interval of the onsets (0 for fewer than two); scratch is reused.
std::int64_t medianInterval(const std::vector<std::int64_t>& onsets, std::vector<std::int64_t>& scratch);
// The pace check above on these onsets: true when there are too few intervals to judge.
bool steadyPace(const std::vector<std::int64_t>& onsets, double tolerance, std::vector<std::int64_t>& scratch);

class SymbolFramer {
public:
    enum class Result { None, Complete, Dropped };

    explicit SymbolFramer(FramingRules rules);

    // On Complete, message() holds the symbols from start to end inclusive.
    Result push(char symbol, std::int64_t position);
    // Dropped when the open message has had no symbol for timeoutSamples.
    Result expire(std::int64_t now, std::int64_t timeoutSamples);
    void reset();

    const std::string& message() const { return message_; }
    // Where each symbol of message() was heard.
    const std::vector<std::int64_t>& onsets() const { return onsets_; }
    bool open() const { return open_; }
    // After push() returned Dropped: the message reached its end but lost its pace; message()
    // and onsets() still hold it until the next symbol opens one.
    bool brokePace() const { return brokePace_; }

private:
    void start(char symbol, std::int64_t position);

    FramingRules rules_;
    std::string message_;
    std::vector<std::int64_t> onsets_;     // of message_'s symbols
    std::vector<std::int64_t> intervals_;  // scratch for the pace check
    bool open_ = false;
    bool brokePace_ = false;
    std::int64_t lastSymbol_ = 0;
};

}  // namespace bina::dsp
