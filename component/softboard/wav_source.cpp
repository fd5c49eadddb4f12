#include "component/softboard/wav_source.h"

#include "dsp/callerid_types.h"

#include <algorithm>

namespace bina::softboard {

WavSource::WavSource(std::shared_ptr<const std::vector<std::int16_t>> samples, bool loop)
    : samples_(std::move(samples)), loop_(loop), tailLeft_(std::size_t{kTailMs} * dsp::kSampleRate / 1000)
{
}

std::size_t WavSource::read(std::vector<std::int16_t>& block)
{
    const std::vector<std::int16_t>& recording = *samples_;
    std::size_t written = 0;
    while (written < block.size()) {
        if (position_ == recording.size()) {
            if (loop_ && !recording.empty()) {
                position_ = 0;
                continue;
            }
            const std::size_t silence = std::min(block.size() - written, tailLeft_);
            std::fill_n(block.begin() + written, silence, std::int16_t{0});
            tailLeft_ -= silence;
            return written + silence;
        }
        const std::size_t count = std::min(block.size() - written, recording.size() - position_);
        std::copy_n(recording.begin() + position_, count, block.begin() + written);
        position_ += count;
        written += count;
    }
    return written;
}

}  // namespace bina::softboard
