#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bina::dsp {

// A sound file in any format libsndfile opens, read as the receivers' 8 kHz 16-bit mono a piece
// at a time, so memory stays the same whatever the file's length. Of several channels the first
// is kept; other rates go through Resampler. Samples are read as floats and scaled like a 16-bit
// file, so float, 24-bit and compressed copies of a recording give what its 16-bit copy gives.
// A WAV on a pipe whose header carries the length sox writes when it cannot seek (0x7FFFF000
// bytes) is read to the end of the pipe, however far past that it goes.
class AudioFileReader {
public:
    // `path` is taken as bytes (a Linux file name need not be UTF-8). nullptr, with `error` in
    // English naming the file, when it cannot be opened or brought to 8 kHz mono.
    static std::unique_ptr<AudioFileReader> open(const std::string& path, std::string& error);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Writes up to `count` samples; fewer only at the end of the audio, or when reading failed
    // (error() then says why).
    std::size_t read(std::int16_t* out, std::size_t count);
    // Back to the first sample, as if just opened; false when the file cannot be read again (a
    // pipe) or seeking failed.
    bool rewind();

    // What the header announces, in 8 kHz samples; nullopt when it cannot know (a pipe).
    std::optional<std::int64_t> announcedSamples() const;
    // Samples handed out since open or the last rewind.
    std::int64_t delivered() const;
    // The file and its header disagree on its length: it ends before the audio the header
    // announces (cut off, or still being written), or the header gives none yet (a WAV whose
    // writer has not closed it: what follows the header is read).
    bool endsEarly() const;
    const std::string& error() const;

private:
    struct State;
    explicit AudioFileReader(std::unique_ptr<State> state);
    bool refill();
    void readPastPlaceholder();
    std::unique_ptr<State> state_;
};

}  // namespace bina::dsp
