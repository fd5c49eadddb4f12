#pragma once

#include "frame_power.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace bina::dsp {

// The last two frames a receiver was given (or would have been, while it rests), so that one
// restarted from rest can first hear what it would still hold.
class FrameHistory {
public:
    void keep(const std::int16_t* samples, int count)
    {
        const int kept = std::min(size_, kFrameSamples * 2 - count);
        std::copy(samples_.end() - kept, samples_.end(), samples_.end() - kept - count);
        std::copy(samples, samples + count, samples_.end() - count);
        size_ = kept + count;
    }
    void clear() { size_ = 0; }
    int size() const { return size_; }
    // The last n samples kept (n <= size()), oldest first.
    template <typename Hear>
    void replay(int n, Hear hear) const
    {
        if (n > 0)
            hear(samples_.data() + samples_.size() - n, n);
    }

private:
    std::array<std::int16_t, 2 * kFrameSamples> samples_{};
    int size_ = 0;
};

}  // namespace bina::dsp
