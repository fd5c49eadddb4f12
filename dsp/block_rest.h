#pragma once

#include "frame_history.h"

#include <algorithm>
#include <cstdint>

namespace bina::dsp {

// Lets a receiver that judges fixed blocks (dtmf_rx, r2_mf_rx) rest on quiet frames and take up
// again exactly where it would have been. It only rests once the block under way holds nothing
// but quiet and the receiver is at rest (no tone in its last block, nothing being confirmed,
// nothing of a message waiting for it): every block it then misses is quiet and would have found
// nothing. This keeps count of the block phase it would have reached; woken, the receiver is
// restarted from rest and first hears the part of that block it missed, so it judges
// the same blocks as one that never stopped.
class BlockRest {
public:
    explicit BlockRest(int blockSamples) : block_(blockSamples) {}

    // The receiver starts afresh at this frame boundary.
    void reset()
    {
        resting_ = false;
        quietRun_ = 0;
        history_.clear();
    }
    // Each frame. quiet: it cannot hold a tone the receiver detects; idle: the receiver is at rest
    // and nothing needs it; phase: how far it is into its block. hear(samples, count, endPosition)
    // feeds the receiver; restart() puts it back to rest at the start of a block.
    template <typename Restart, typename Hear>
    void frame(const std::int16_t* samples, int count, std::int64_t endPosition, bool quiet, bool idle, int phase,
               Restart restart, Hear hear)
    {
        switch (next(count, quiet, idle, phase)) {
        case Step::Skip:
            break;
        case Step::Wake:
            restart();
            history_.replay(phase_, [&](const std::int16_t* s, int n) { hear(s, n, endPosition - count); });
            [[fallthrough]];
        case Step::Hear:
            hear(samples, count, endPosition);
            break;
        }
        history_.keep(samples, count);
    }

private:
    enum class Step { Hear, Wake, Skip };

    Step next(int count, bool quiet, bool idle, int phase)
    {
        Step step = Step::Hear;
        if (resting_) {
            step = quiet ? Step::Skip : Step::Wake;
        } else if (quiet && idle && phase <= quietRun_) {
            phase_ = phase;
            step = Step::Skip;
        }
        resting_ = step == Step::Skip;
        if (resting_)
            phase_ = (phase_ + count) % block_;
        quietRun_ = quiet ? std::min(quietRun_ + count, 2 * kFrameSamples) : 0;
        return step;
    }

    int block_;
    bool resting_ = false;
    int phase_ = 0;     // while resting (and when woken): where the receiver would be in its block
    int quietRun_ = 0;  // samples of quiet frames just before this one, at most two frames' worth
    FrameHistory history_;
};

}  // namespace bina::dsp
