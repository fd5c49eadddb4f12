#pragma once

#include <cstdint>

namespace bina::dsp {

// The receive chain works in fixed 10 ms frames; each frame's power is taken once and decides
// which parts of the chain need to run on it.
inline constexpr int kFrameSamples = 80;

// Sum of squares of the samples. Exact while no sample exceeds 16383 in magnitude; larger ones
// count as 16383, far over any level the chain compares this with.
std::int64_t frameEnergy(const std::int16_t* samples, int count);

// How many samples before a frame toneBandEnergy reads.
inline constexpr int kToneBandHistory = 10;

// Energy of the frame through (1 - z^-1)^3 (1 + z^-1)^7, which reads the kToneBandHistory samples
// before it: a sine of frequency f keeps (2 sin(pi f / 8000))^6 (2 cos(pi f / 8000))^14 of its
// energy, at least 240 times from 697 Hz to 2200 Hz (the receivers' tones, least at 697 Hz), while
// the ring's 25 Hz keeps 84 dB less than that and 70 Hz 57 dB less. White noise keeps 572 times
// its energy, only 3.8 dB over the tones' least, so a quiet line's noise riding on the ring stays
// under the gate, which with the second difference (noise 18.5 dB over the tones' least) it did not.
float toneBandEnergy(const std::int16_t* samples, int count);

// What a frame may hold, as the chain judges it from its power and its toneBandEnergy (see
// kSoundMarginDb and kInBandShareOfSoundFloor): nothing a receiver detects (Quiet), power but
// none of it in the receivers' bands (OutOfBand: the ring), or possibly a signal (InBand).
enum class FrameSound { Quiet, OutOfBand, InBand };

// Mean square of a sine at this level (spandsp: a full-scale sine is DBM0_MAX_SINE_POWER).
float meanSquareAtDbm0(double dbm0);

}  // namespace bina::dsp
