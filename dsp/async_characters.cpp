#include "async_characters.h"

#include <bit>

namespace bina::dsp {

void AsyncCharacters::restart()
{
    state_ = State::Hunt;
    recent_ = 0;
}

void AsyncCharacters::keep()
{
    state_ = State::Gap;
    idle_ = 0;
}

bool AsyncCharacters::afterMarkSignal() const
{
    // recent_ already holds the candidate start bit in bit 0.
    const std::uint64_t run = (recent_ >> 1) & ((std::uint64_t{1} << kMarkRunBits) - 1);
    return (run & 3) == 3 && std::popcount(run) >= kMarkRunBits - 1;
}

void AsyncCharacters::startCharacter()
{
    state_ = State::Data;
    dataBits_ = 0;
    byte_ = 0;
}

AsyncCharacters::Result AsyncCharacters::bit(float soft)
{
    const bool mark = soft > 0;
    recent_ = (recent_ << 1) | (mark ? 1u : 0u);
    switch (state_) {
    case State::Hunt:
        if (!mark && afterMarkSignal())
            startCharacter();
        return Result::None;
    case State::Data:
        if (mark)
            byte_ |= static_cast<std::uint8_t>(1u << dataBits_);
        if (++dataBits_ == 8)
            state_ = State::Stop;
        return Result::None;
    case State::Stop:
        stopIsMark_ = mark;
        state_ = State::Hunt;
        return Result::Character;
    case State::Gap:
        if (mark) {
            if (++idle_ > kMaxIdleBits) {
                state_ = State::Hunt;
                return Result::Lost;
            }
            return Result::None;
        }
        startCharacter();
        return Result::None;
    }
    return Result::None;
}

}  // namespace bina::dsp
