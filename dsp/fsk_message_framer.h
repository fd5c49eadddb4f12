#pragma once

#include "async_characters.h"

#include <cstdint>
#include <vector>

namespace bina::dsp {

// Message types of the caller-ID and message-waiting families (SDMF and MDMF): the only first
// bytes taken as the start of a message, and the only ones whose failed checksum is counted.
bool isFskMessageType(std::uint8_t type);

// Frames demodulated FSK bits into caller-ID messages (characters as AsyncCharacters reads
// them): type, length, body, checksum, all bytes summing to 0 modulo 256. A character whose stop
// bit reads as space inside a message is kept: if it was misframed the checksum says so, and one
// noisy stop bit no longer loses a whole message.
class FskMessageFramer {
public:
    enum class Result { None, Message, BadChecksum };

    // One bit decision (> 0 mark). Message: message() holds type, length and body.
    Result bit(float soft);
    // The signal ended: a message in progress is dropped.
    void restart();
    const std::vector<std::uint8_t>& message() const { return message_; }

private:
    Result character();

    AsyncCharacters characters_;
    bool inMessage_ = false;
    std::vector<std::uint8_t> message_;
};

}  // namespace bina::dsp
