#pragma once

#include <cstdint>
#include <vector>

namespace bina::dsp {

// Message types of the caller-ID and message-waiting families (SDMF and MDMF): the only first
// bytes taken as the start of a message, and the only ones whose failed checksum is counted.
bool isFskMessageType(std::uint8_t type);

// Frames demodulated FSK bits into caller-ID messages: after the mark signal, characters of a
// start bit, 8 data bits (least significant first) and a stop bit, idle marks allowed between
// them; the message is type, length, body, checksum, all bytes summing to 0 modulo 256.
// The mark signal must be nearly clean for kMarkRunBits bits (one bit may be lost to noise):
// shorter runs of marks occur in noise and speech, far too often to trust a one-byte checksum.
// A character whose stop bit reads as space inside a message is kept: if it was misframed the
// checksum says so, and one noisy stop bit no longer loses a whole message.
class FskMessageFramer {
public:
    enum class Result { None, Message, BadChecksum };

    // One bit decision (> 0 mark). Message: message() holds type, length and body.
    Result bit(float soft);
    // The signal ended: a message in progress is dropped.
    void restart();
    const std::vector<std::uint8_t>& message() const { return message_; }

private:
    static constexpr int kMarkRunBits = 40;

    enum class State { Hunt, Data, Stop, Gap };
    bool afterMarkSignal() const;
    Result character(bool stopIsMark);

    State state_ = State::Hunt;
    std::uint64_t recent_ = 0;  // the latest bits, newest in bit 0, 1 for mark
    int idle_ = 0;              // idle bits between characters
    int dataBits_ = 0;
    std::uint8_t byte_ = 0;
    std::vector<std::uint8_t> message_;
};

}  // namespace bina::dsp
