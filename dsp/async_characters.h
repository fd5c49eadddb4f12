#pragma once

#include <cstdint>

namespace bina::dsp {

// Start-stop characters out of demodulated FSK bits, as caller-ID modems send them: after the
// mark signal, a start bit, 8 bits (least significant first) and a stop bit, idle marks allowed
// between the characters of a message. The mark signal must be nearly clean for kMarkRunBits bits
// (one bit may be lost to noise): shorter runs of marks occur in noise and speech, far too often
// to trust a message's check. Whether a character begins or continues a message is the caller's
// call (keep() or hunt() after each one).
class AsyncCharacters {
public:
    enum class Result { None, Character, Lost };

    // One bit decision (> 0 mark). Character: byte() and stopIsMark() hold it. Lost: inside a
    // message, the line idled longer than a transmitter pauses; hunting for a mark signal again.
    Result bit(float soft);
    std::uint8_t byte() const { return byte_; }
    bool stopIsMark() const { return stopIsMark_; }
    // After a Character: it belongs to a message, the next one follows after at most a few marks.
    void keep();
    // After a Character: no message (or its end); wait for a mark signal again, this character's
    // bits still counted in the run of marks.
    void hunt() { state_ = State::Hunt; }
    // The signal ended.
    void restart();

private:
    static constexpr int kMarkRunBits = 40;
    // Transmitters leave at most a few idle marks between the characters of a message.
    static constexpr int kMaxIdleBits = 16;

    enum class State { Hunt, Data, Stop, Gap };
    bool afterMarkSignal() const;
    void startCharacter();

    State state_ = State::Hunt;
    std::uint64_t recent_ = 0;  // the latest bits, newest in bit 0, 1 for mark
    int idle_ = 0;              // idle bits between characters
    int dataBits_ = 0;
    std::uint8_t byte_ = 0;
    bool stopIsMark_ = false;
};

}  // namespace bina::dsp
