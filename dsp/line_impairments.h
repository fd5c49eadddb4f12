#pragma once

// Impairments of the simulated line that are not plain noise.

#include <cstdint>
#include <vector>

namespace bina::dsp::sim {

// The signal as sent by a transmitter whose clock runs `percent` fast (negative: slow): every
// frequency is higher by that fraction and every duration shorter. Band-limited interpolation,
// so tone levels are kept.
std::vector<std::int16_t> applyClockOffset(const std::vector<std::int16_t>& samples, double percent);

}  // namespace bina::dsp::sim
