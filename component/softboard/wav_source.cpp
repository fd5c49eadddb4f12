#include "component/softboard/wav_source.h"

#include "dsp/callerid_types.h"

#include <algorithm>

namespace bina::softboard {

WavSource::WavSource(std::unique_ptr<RecordingReader> recording, bool loop)
    : recording_(std::move(recording)), loop_(loop), tailLeft_(static_cast<std::size_t>(dsp::msToSamples(kTailMs)))
{}

std::size_t WavSource::read(std::vector<std::int16_t>& block)
{
    std::size_t written = 0;
    while (!ended_ && written < block.size()) {
        const std::size_t got = recording_->read(block.data() + written, block.size() - written);
        written += got;
        passSamples_ += got;
        if (written == block.size())
            return written;
        if (loop_ && passSamples_ > 0 && recording_->rewind()) {
            passSamples_ = 0;
            continue;
        }
        ended_ = true;
    }
    const std::size_t silence = std::min(block.size() - written, tailLeft_);
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(written), silence, std::int16_t{0});
    tailLeft_ -= silence;
    return written + silence;
}

}  // namespace bina::softboard
