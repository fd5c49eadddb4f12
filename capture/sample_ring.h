#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bina::capture {

// A fixed-size FIFO of samples. When a push finds it full, the oldest samples make room: a reader
// that fell behind loses the past, never the present. Not thread-safe.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity) : buffer_(std::max<std::size_t>(capacity, 1)) {}

    std::size_t size() const { return size_; }

    void push(const std::int16_t* samples, std::size_t count)
    {
        if (count > buffer_.size()) {
            samples += count - buffer_.size();
            count = buffer_.size();
        }
        const std::size_t overflow = size_ + count > buffer_.size() ? size_ + count - buffer_.size() : 0;
        head_ = (head_ + overflow) % buffer_.size();
        size_ -= overflow;
        for (std::size_t i = 0; i < count; ++i)
            buffer_[(head_ + size_ + i) % buffer_.size()] = samples[i];
        size_ += count;
    }

    // Moves up to `count` of the oldest samples to `out`; returns how many.
    std::size_t pop(std::int16_t* out, std::size_t count)
    {
        const std::size_t n = std::min(count, size_);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = buffer_[(head_ + i) % buffer_.size()];
        head_ = (head_ + n) % buffer_.size();
        size_ -= n;
        return n;
    }

private:
    std::vector<std::int16_t> buffer_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace bina::capture
