#pragma once

#include <array>
#include <cstdint>

namespace bina::dsp {

// The tones of a 1200 baud caller-ID modem: mark is binary 1, space binary 0.
struct FskTones {
    int markHz;
    int spaceHz;
};
inline constexpr FskTones kBell202Tones{1200, 2200};
inline constexpr FskTones kV23Tones{1300, 2100};
inline constexpr int kFskBaud = 1200;

// Non-coherent FSK demodulator with a bit clock of its own, for noisy lines.
//
// Each bit is decided by the energy of both tones integrated over exactly one bit period at the
// recovered timing (fractional edges weighted), i.e. a matched filter; the clock is a Gardner
// timing loop with a proportional and an integral term, so single noisy edges barely move it and
// a transmitter clock a few per cent off is followed. It only demodulates: carrier detection
// (restart() when the carrier goes) and framing belong to the caller.
class FskDemodulator {
public:
    // At 8 kHz a frame of kFrameSamples holds at most this many bit decisions.
    static constexpr int kMaxBitsPerFrame = 16;

    explicit FskDemodulator(FskTones tones);

    // Forgets the timing: the next sample starts a new signal.
    void restart();
    // Feeds count samples (count <= kFrameSamples); writes one soft decision per bit completed,
    // in [-1, 1] (> 0 mark, its size the confidence), and returns how many.
    int process(const std::int16_t* samples, int count, float* bits);

private:
    static constexpr int kTablePeriod = 80;  // every tone used is a whole number of cycles in 80 samples
    static constexpr int kHistory = 32;      // samples kept: more than two bit periods
    struct Mixed {
        float markRe, markIm, spaceRe, spaceIm;
    };
    struct ToneTable {
        std::array<float, kTablePeriod> cos, sin;
    };
    // Made once per frequency and shared by every port's demodulators.
    static const ToneTable& toneTable(int hz);
    // Tone energy balance over [from, to) in samples since restart; sample k covers [k - 0.5, k + 0.5).
    float decision(double from, double to) const;

    const ToneTable& mark_;
    const ToneTable& space_;
    std::array<Mixed, kHistory> history_{};
    std::int64_t taken_ = 0;  // samples since restart
    int phase_ = 0;           // table index of the next sample
    double strobe_ = 0;       // centre of the next bit, samples since restart
    double period_ = 0;       // recovered bit period, samples
    float previous_ = 0;      // decision of the bit before
};

}  // namespace bina::dsp
