#include "component/softboard/shared_recording.h"

#include "dsp/callerid_types.h"

#include <algorithm>

namespace bina::softboard {

namespace {

constexpr std::size_t kDecodeStep = dsp::kSampleRate;

}  // namespace

SharedRecording::SharedRecording(std::unique_ptr<dsp::AudioFileReader> file, std::size_t limit)
    : file_(std::move(file)), limit_(limit)
{
    // Once, so growing never holds two copies; pages not yet decoded into take no memory.
    samples_.reserve(limit_);
}

SharedRecording::SharedRecording(std::vector<std::int16_t> samples)
    : samples_(std::move(samples)), limit_(samples_.size())
{}

std::size_t SharedRecording::copy(std::size_t from, std::int16_t* out, std::size_t count)
{
    const std::lock_guard lock(mutex_);
    while (file_ && samples_.size() < from + count) {
        const std::size_t want = std::min(kDecodeStep, limit_ - samples_.size());
        const std::size_t had = samples_.size();
        samples_.resize(had + want);
        const std::size_t got = file_->read(samples_.data() + had, want);
        samples_.resize(had + got);
        if (got < want || samples_.size() == limit_)
            file_.reset();
    }
    if (from >= samples_.size())
        return 0;
    const std::size_t take = std::min(count, samples_.size() - from);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(from), take, out);
    return take;
}

std::size_t SharedRecordingReader::read(std::int16_t* out, std::size_t count)
{
    const std::size_t got = recording_->copy(position_, out, count);
    position_ += got;
    return got;
}

bool SharedRecordingReader::rewind()
{
    position_ = 0;
    return true;
}

}  // namespace bina::softboard
