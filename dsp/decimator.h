#pragma once

#include <cstdint>
#include <vector>

namespace bina::dsp {

// Brings a rate that is a whole multiple of the receivers' 8 kHz down to it: a linear-phase
// low-pass (Kaiser-windowed sinc, flat to 3.4 kHz, at least 70 dB down from 4.6 kHz, so nothing
// folds into the telephone band) computed only at the samples kept. Output sample j lies on input
// sample j * factor, as libsamplerate places it: the filter's delay is taken off, the signal's
// edges are met with silence.
class Decimator {
public:
    explicit Decimator(int factor);

    // Appends what `input` yields (floats in [-1, 1]); `last` flushes the tail.
    void convert(const std::vector<float>& input, bool last, std::vector<std::int16_t>& out);

private:
    int factor_;
    int half_;                   // taps either side of the centre: a whole number of outputs' worth
    std::vector<float> taps_;    // 2 * half_ + 1
    std::vector<float> buffer_;  // input not yet behind every output that needs it
    std::int64_t bufferStart_;   // input index of buffer_[0]
    std::int64_t next_ = 0;      // input index of the next output's centre
};

}  // namespace bina::dsp
