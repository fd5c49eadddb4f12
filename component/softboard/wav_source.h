#pragma once

#include "component/softboard/audio_source.h"
#include "component/softboard/recording_reader.h"

#include <memory>

namespace bina::softboard {

// A recording replayed on a port, once or over and over. Played once, the line then stays silent
// for kTailMs (so the receivers finish what the recording ended with) and ends. A loop over a
// recording that gave nothing, or cannot start again, ends the same way.
class WavSource final : public AudioSource {
public:
    static constexpr int kTailMs = 2000;

    WavSource(std::unique_ptr<RecordingReader> recording, bool loop);
    std::size_t read(std::vector<std::int16_t>& block) override;

private:
    std::unique_ptr<RecordingReader> recording_;
    bool loop_;
    bool ended_ = false;
    std::size_t passSamples_ = 0;  // given in the current pass over the recording
    std::size_t tailLeft_;
};

}  // namespace bina::softboard
