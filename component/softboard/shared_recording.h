#pragma once

#include "component/softboard/recording_reader.h"

#include <mutex>
#include <vector>

namespace bina::softboard {

// A short recording several ports play. It is decoded once, a second at a time, as far as the
// furthest port has got, by whichever port's worker gets there first (never by the thread that
// starts the board), and kept for the others and for the next loop. At most `limit` samples are
// kept: a file whose header understated its length ends there.
class SharedRecording {
public:
    SharedRecording(std::unique_ptr<dsp::AudioFileReader> file, std::size_t limit);
    // Audio already at 8 kHz.
    explicit SharedRecording(std::vector<std::int16_t> samples);

    // Copies up to `count` samples from sample `from` on; fewer only at the end.
    std::size_t copy(std::size_t from, std::int16_t* out, std::size_t count);

private:
    std::mutex mutex_;
    std::unique_ptr<dsp::AudioFileReader> file_;  // null once decoded to its end or the limit
    std::vector<std::int16_t> samples_;
    std::size_t limit_;
};

// A port's place in a shared recording.
class SharedRecordingReader final : public RecordingReader {
public:
    explicit SharedRecordingReader(std::shared_ptr<SharedRecording> recording) : recording_(std::move(recording)) {}
    std::size_t read(std::int16_t* out, std::size_t count) override;
    bool rewind() override;

private:
    std::shared_ptr<SharedRecording> recording_;
    std::size_t position_ = 0;
};

}  // namespace bina::softboard
