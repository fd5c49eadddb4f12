#include "component/softboard/shared_recording.h"

#include "dsp/callerid_types.h"

#include <algorithm>

namespace bina::softboard {

namespace {

constexpr std::size_t kDecodeStep = dsp::kSampleRate;

}  // namespace

SharedRecording::SharedRecording(std::unique_ptr<dsp::AudioFileReader> file, std::size_t limit)
    : file_(std::move(file)), samples_(std::make_unique_for_overwrite<std::int16_t[]>(limit)), limit_(limit)
{
    if (!file_ || limit_ == 0)
        complete_.store(true);
}

SharedRecording::SharedRecording(std::vector<std::int16_t> samples)
    : samples_(std::make_unique_for_overwrite<std::int16_t[]>(samples.size())), limit_(samples.size())
{
    std::copy(samples.begin(), samples.end(), samples_.get());
    decoded_.store(limit_);
    complete_.store(true);
}

std::size_t SharedRecording::decodeTo(std::size_t wanted)
{
    const std::lock_guard lock(mutex_);
    std::size_t have = decoded_.load(std::memory_order_relaxed);
    while (file_ && have < wanted) {
        const std::size_t want = std::min(kDecodeStep, limit_ - have);
        const std::size_t got = file_->read(samples_.get() + have, want);
        have += got;
        decoded_.store(have, std::memory_order_release);
        if (got < want || have == limit_) {
            file_.reset();
            complete_.store(true, std::memory_order_release);
        }
    }
    return have;
}

std::size_t SharedRecording::copy(std::size_t from, std::int16_t* out, std::size_t count)
{
    std::size_t have = decoded_.load(std::memory_order_acquire);
    if (have < from + count && !complete_.load(std::memory_order_acquire))
        have = decodeTo(from + count);
    else if (have < from + count)
        have = decoded_.load(std::memory_order_acquire);
    if (from >= have)
        return 0;
    const std::size_t take = std::min(count, have - from);
    std::copy_n(samples_.get() + from, take, out);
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
