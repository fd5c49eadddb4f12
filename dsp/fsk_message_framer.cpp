#include "fsk_message_framer.h"

#include <numeric>

namespace bina::dsp {

bool isFskMessageType(std::uint8_t type)
{
    // SDMF caller ID and message waiting, MDMF caller ID (call set-up) and message waiting.
    return type == 0x04 || type == 0x06 || type == 0x80 || type == 0x82;
}

void FskMessageFramer::restart()
{
    characters_.restart();
    inMessage_ = false;
    message_.clear();
}

FskMessageFramer::Result FskMessageFramer::bit(float soft)
{
    switch (characters_.bit(soft)) {
    case AsyncCharacters::Result::Character:
        return character();
    case AsyncCharacters::Result::Lost:
        inMessage_ = false;
        message_.clear();
        return Result::None;
    case AsyncCharacters::Result::None:
        break;
    }
    return Result::None;
}

FskMessageFramer::Result FskMessageFramer::character()
{
    const std::uint8_t byte = characters_.byte();
    if (!inMessage_) {
        message_.clear();
        // Not the start of a message (most often noise in the mark signal): hunt on.
        if (!characters_.stopIsMark() || !isFskMessageType(byte))
            return Result::None;
        inMessage_ = true;
    }
    message_.push_back(byte);
    characters_.keep();
    if (message_.size() < 3 || message_.size() != static_cast<std::size_t>(message_[1]) + 3)
        return Result::None;
    const unsigned sum = std::accumulate(message_.begin(), message_.end(), 0u);
    message_.pop_back();  // the checksum
    characters_.hunt();
    inMessage_ = false;
    return (sum & 0xFF) == 0 ? Result::Message : Result::BadChecksum;
}

}  // namespace bina::dsp
