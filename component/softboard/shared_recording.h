#pragma once

#include "component/softboard/recording_reader.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace bina::softboard {

// A short recording several ports play. It is decoded once, a second at a time, as far as the
// furthest port has got, by whichever port's worker gets there first (never by the thread that
// starts the board), and kept for the others and for the next loop. At most `limit` samples are
// kept: a file whose header understated its length ends there.
//
// Threads: any number of ports' workers copy at once. What is decoded is never written again, so a
// copy within it takes no lock (one acquire load of how far decoding has got); only a worker that
// needs samples not yet decoded takes the lock and decodes them.
class SharedRecording {
public:
    SharedRecording(std::unique_ptr<dsp::AudioFileReader> file, std::size_t limit);
    // Audio already at 8 kHz.
    explicit SharedRecording(std::vector<std::int16_t> samples);

    // Copies up to `count` samples from sample `from` on; fewer only at the end.
    std::size_t copy(std::size_t from, std::int16_t* out, std::size_t count);

private:
    // Decodes until `wanted` samples are there or the file ends; returns how many there are.
    std::size_t decodeTo(std::size_t wanted);

    std::mutex mutex_;                            // for decoding
    std::unique_ptr<dsp::AudioFileReader> file_;  // under mutex_; null once decoded to its end or the limit
    // `limit_` samples, allocated once and not filled: pages not yet decoded into take no memory.
    std::unique_ptr<std::int16_t[]> samples_;
    const std::size_t limit_;
    std::atomic<std::size_t> decoded_{0};  // samples_[0, decoded_) are final
    std::atomic<bool> complete_{false};    // nothing more will be decoded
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
