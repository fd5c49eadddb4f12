#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bina::dsp {

struct WavReadResult {
    bool ok = false;
    std::string error;  // why it could not be read (English, for tools; the board words its own)
    std::vector<std::int16_t>
        samples;  // 8 kHz mono: other rates are resampled, and of several channels the first is kept
};

WavReadResult readWav(const std::string& path);
bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples, std::string* error = nullptr);

}  // namespace bina::dsp
