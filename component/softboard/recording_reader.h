#pragma once

#include "dsp/audio_file_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bina::softboard {

// One port's place in its recording, 8 kHz mono. Used by one thread at a time.
class RecordingReader {
public:
    virtual ~RecordingReader() = default;
    // Up to `count` samples from where the port is; fewer only at the end of the recording.
    virtual std::size_t read(std::int16_t* out, std::size_t count) = 0;
    // Back to the first sample; false when the recording cannot be played again.
    virtual bool rewind() = 0;
};

// The port's own reader of the file, read a block at a time as the port plays it.
class StreamedRecording final : public RecordingReader {
public:
    explicit StreamedRecording(std::unique_ptr<dsp::AudioFileReader> file) : file_(std::move(file)) {}
    std::size_t read(std::int16_t* out, std::size_t count) override { return file_->read(out, count); }
    bool rewind() override { return file_->rewind(); }

private:
    std::unique_ptr<dsp::AudioFileReader> file_;
};

}  // namespace bina::softboard
