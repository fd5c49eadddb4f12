#include "fsk_message_framer.h"

#include <bit>
#include <numeric>

namespace bina::dsp {
namespace {

// Transmitters leave at most a few idle marks between the characters of a message.
constexpr int kMaxIdleBits = 16;

}  // namespace

bool isFskMessageType(std::uint8_t type)
{
    // SDMF caller ID and message waiting, MDMF caller ID (call set-up) and message waiting.
    return type == 0x04 || type == 0x06 || type == 0x80 || type == 0x82;
}

void FskMessageFramer::restart()
{
    state_ = State::Hunt;
    recent_ = 0;
    message_.clear();
}

bool FskMessageFramer::afterMarkSignal() const
{
    // recent_ already holds the candidate start bit in bit 0.
    const std::uint64_t run = (recent_ >> 1) & ((std::uint64_t{1} << kMarkRunBits) - 1);
    return (run & 3) == 3 && std::popcount(run) >= kMarkRunBits - 1;
}

FskMessageFramer::Result FskMessageFramer::bit(float soft)
{
    const bool mark = soft > 0;
    recent_ = (recent_ << 1) | (mark ? 1u : 0u);
    switch (state_) {
    case State::Hunt:
        if (!mark && afterMarkSignal()) {
            message_.clear();
            state_ = State::Data;
            dataBits_ = 0;
            byte_ = 0;
        }
        return Result::None;
    case State::Data:
        if (mark)
            byte_ |= static_cast<std::uint8_t>(1u << dataBits_);
        if (++dataBits_ == 8)
            state_ = State::Stop;
        return Result::None;
    case State::Stop:
        return character(mark);
    case State::Gap:
        if (mark) {
            if (++idle_ > kMaxIdleBits) {
                state_ = State::Hunt;
                message_.clear();
            }
            return Result::None;
        }
        state_ = State::Data;
        dataBits_ = 0;
        byte_ = 0;
        return Result::None;
    }
    return Result::None;
}

FskMessageFramer::Result FskMessageFramer::character(bool stopIsMark)
{
    if (message_.empty() && (!stopIsMark || !isFskMessageType(byte_))) {
        // Not the start of a message (most often noise in the mark signal): hunt on, with this
        // character's bits still counted in the run of marks.
        state_ = State::Hunt;
        return Result::None;
    }
    message_.push_back(byte_);
    state_ = State::Gap;
    idle_ = 0;
    if (message_.size() < 3 || message_.size() != static_cast<std::size_t>(message_[1]) + 3)
        return Result::None;
    const unsigned sum = std::accumulate(message_.begin(), message_.end(), 0u);
    message_.pop_back();  // the checksum
    state_ = State::Hunt;
    return (sum & 0xFF) == 0 ? Result::Message : Result::BadChecksum;
}

}  // namespace bina::dsp
