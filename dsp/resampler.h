#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bina::dsp {

// Converts a mono stream at another rate to the receivers' 8 kHz, piece by piece, so a long
// recording never needs a second copy in memory: whole multiples of 8 kHz (16, 48, 96 kHz...)
// through our Decimator, any other rate through libsamplerate's fastest sinc converter. Either
// is built for the telephone band, all the receivers hear.
class Resampler {
public:
    // Rates libsamplerate cannot bring to 8 kHz (beyond a ratio of 256 either way) are refused.
    static bool canConvert(int inputRate);

    // `inputRate` must pass canConvert.
    explicit Resampler(int inputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends to `out` what `input` yields; `last` flushes the filter's tail. False with `error`
    // set if the library fails.
    bool convert(const std::vector<float>& input, bool last, std::vector<std::int16_t>& out, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bina::dsp
