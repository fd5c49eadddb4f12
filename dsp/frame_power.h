#pragma once

#include <cstdint>

namespace bina::dsp {

// The receive chain works in fixed 10 ms frames; each frame's power is taken once and decides
// which parts of the chain need to run on it.
inline constexpr int kFrameSamples = 80;

// Sum of squares of the samples. Exact while no sample exceeds 16383 in magnitude; larger ones
// count as 16383, far over any level the chain compares this with.
std::int64_t frameEnergy(const std::int16_t* samples, int count);

// Sum of squares of the frame's second difference (x[n] - 2 x[n-1] + x[n-2], within the frame):
// a sine of frequency f keeps (2 sin(pi f / 8000))^4 of its energy, so the ring's 25 Hz all but
// vanishes (-68 dB) while the receivers' tones keep most of theirs. Differences over 16383 in
// magnitude count as 16383.
std::int64_t secondDifferenceEnergy(const std::int16_t* samples, int count);

// What a frame may hold, as the chain judges it from its power and its second difference (see
// kSoundMarginDb and kInBandShareOfSoundFloor): nothing a receiver detects (Quiet), power but
// none of it in the receivers' bands (OutOfBand: the ring), or possibly a signal (InBand).
enum class FrameSound { Quiet, OutOfBand, InBand };

// Mean square of a sine at this level (spandsp: a full-scale sine is DBM0_MAX_SINE_POWER).
float meanSquareAtDbm0(double dbm0);

}  // namespace bina::dsp
