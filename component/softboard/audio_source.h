#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bina::softboard {

// The audio of one port's line, 8 kHz 16-bit mono, pulled block by block by the port's worker.
// Used by one thread at a time.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Fills `block` from its start and returns how many samples it wrote; fewer than block.size()
    // means the line has ended and nothing more will come.
    virtual std::size_t read(std::vector<std::int16_t>& block) = 0;
    // The port's hook state before each block; a line that can be answered reacts to it.
    virtual void setOffHook(bool offHook) { (void)offHook; }
    // Whether going off-hook reaches a line (a call stops ringing); a recording or a capture
    // device only listens.
    virtual bool answerable() const { return false; }
    // A live line paces itself: read() waits for the audio to arrive (a fraction of a second at
    // most), so the port gets a thread of its own instead of the wall-clock pacing of the pool.
    virtual bool live() const { return false; }
};

}  // namespace bina::softboard
