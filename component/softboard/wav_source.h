#pragma once

#include "component/softboard/audio_source.h"

#include <memory>

namespace bina::softboard {

// A recording replayed on a port, once or over and over. Played once, the line then stays silent
// for kTailMs (so the receivers finish what the recording ended with) and ends.
class WavSource final : public AudioSource {
public:
    static constexpr int kTailMs = 2000;

    // `samples` must not be empty; several ports may share one recording.
    WavSource(std::shared_ptr<const std::vector<std::int16_t>> samples, bool loop);
    std::size_t read(std::vector<std::int16_t>& block) override;

private:
    std::shared_ptr<const std::vector<std::int16_t>> samples_;
    bool loop_;
    std::size_t position_ = 0;
    std::size_t tailLeft_;
};

}  // namespace bina::softboard
