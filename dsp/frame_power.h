#pragma once

#include <cstdint>

namespace bina::dsp {

// The receive chain works in fixed 10 ms frames; each frame's power is taken once and decides
// which parts of the chain need to run on it.
inline constexpr int kFrameSamples = 80;

// Sum of squares of the samples. Exact while no sample exceeds 16383 in magnitude; larger ones
// count as 16383, far over any level the chain compares this with.
std::int64_t frameEnergy(const std::int16_t* samples, int count);

// Mean square of a sine at this level (spandsp: a full-scale sine is DBM0_MAX_SINE_POWER).
float meanSquareAtDbm0(double dbm0);

}  // namespace bina::dsp
