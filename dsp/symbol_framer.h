#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bina::dsp {

// Collects in-band signalling symbols (DTMF digits, MF signals) into one message: from a start
// symbol to an end symbol. A message that stalls longer than the timeout, grows past maxLength
// or is interrupted by a restart symbol is abandoned and reported as dropped; symbols outside
// a message are ignored.
struct FramingRules {
    std::string_view starts;    // open a message when idle
    std::string_view restarts;  // abandon the open message and start a new one
    std::string_view ends;      // close the message
    std::size_t maxLength = 64;
};

class SymbolFramer {
public:
    enum class Result { None, Complete, Dropped };

    explicit SymbolFramer(FramingRules rules) : rules_(rules) {}

    // On Complete, message() holds the symbols from start to end inclusive.
    Result push(char symbol, std::int64_t position);
    // Dropped when the open message has had no symbol for timeoutSamples.
    Result expire(std::int64_t now, std::int64_t timeoutSamples);
    void reset();

    const std::string& message() const { return message_; }
    bool open() const { return open_; }

private:
    FramingRules rules_;
    std::string message_;
    bool open_ = false;
    std::int64_t lastSymbol_ = 0;
};

}  // namespace bina::dsp
