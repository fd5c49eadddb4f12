#include "capture/live_capture.h"

#include "capture/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <cstring>
#include <vector>

namespace bina::capture {

namespace {

constexpr std::uint32_t kFragmentBytes = LiveCapture::kSampleRate / 50 * sizeof(std::int16_t);  // 20 ms

bool isDefault(const std::string& device)
{
    return device.empty() || device == "default";
}

}  // namespace

LiveCapture::LiveCapture() = default;

std::unique_ptr<LiveCapture> LiveCapture::open(const std::string& device, std::chrono::milliseconds timeout,
                                               CaptureError& error)
{
    std::unique_ptr<LiveCapture> capture(new LiveCapture);
    capture->connection_ = PulseConnection::connect(timeout, error);
    if (!capture->connection_)
        return nullptr;
    PulseConnection& connection = *capture->connection_;

    const PulseConnection::Lock lock(connection);
    const pa_sample_spec spec{PA_SAMPLE_S16NE, kSampleRate, 1};
    pa_channel_map map{};
    map.channels = 1;
    map.map[0] = PA_CHANNEL_POSITION_FRONT_LEFT;
    capture->stream_ = pa_stream_new(connection.context(), "bina line", &spec, &map);
    if (!capture->stream_) {
        error = {CaptureError::Kind::Failed, pa_strerror(pa_context_errno(connection.context()))};
        return nullptr;
    }
    pa_stream_set_state_callback(capture->stream_, onState, capture.get());
    pa_stream_set_read_callback(capture->stream_, onRead, capture.get());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (isDefault(device) ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_record(capture->stream_, isDefault(device) ? nullptr : device.c_str(), &attr, flags) < 0) {
        error = {CaptureError::Kind::Failed, pa_strerror(pa_context_errno(connection.context()))};
        return nullptr;
    }
    pa_stream* stream = capture->stream_;
    const bool settled = connection.waitFor(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        timeout);
    if (!settled) {
        error = {CaptureError::Kind::TimedOut, "o servidor de áudio não abriu o fluxo a tempo"};
        return nullptr;
    }
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        const int code = pa_context_errno(connection.context());
        error = {code == PA_ERR_NOENTITY ? CaptureError::Kind::NoDevice : CaptureError::Kind::Failed,
                 pa_strerror(code)};
        return nullptr;
    }
    const std::lock_guard guard(capture->mutex_);
    capture->started_ = true;
    return capture;
}

LiveCapture::~LiveCapture()
{
    if (!connection_)
        return;
    // No callback may run once this object starts going.
    connection_->stop();
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
}

void LiveCapture::onRead(pa_stream* stream, std::size_t, void* self)
{
    auto* capture = static_cast<LiveCapture*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        capture->push(data, bytes);
        pa_stream_drop(stream);
    }
}

void LiveCapture::push(const void* data, std::size_t bytes)
{
    const std::size_t count = bytes / sizeof(std::int16_t);
    std::vector<std::int16_t> samples(count, 0);  // a hole in the stream (no data) reads as silence
    if (data)
        std::memcpy(samples.data(), data, count * sizeof(std::int16_t));
    {
        const std::lock_guard guard(mutex_);
        ring_.push(samples.data(), samples.size());
    }
    arrived_.notify_all();
}

void LiveCapture::onState(pa_stream* stream, void* self)
{
    auto* capture = static_cast<LiveCapture*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (!PA_STREAM_IS_GOOD(state)) {
        {
            const std::lock_guard guard(capture->mutex_);
            if (capture->started_ && !capture->lost_) {
                capture->lost_ = true;
                capture->lostReason_ = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
            }
        }
        capture->arrived_.notify_all();
    }
    PulseConnection::signal(capture->connection_->loop());
}

std::size_t LiveCapture::read(std::int16_t* out, std::size_t count, std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, wait, [&] { return ring_.size() >= count || lost_; });
    return ring_.pop(out, count);
}

bool LiveCapture::lost() const
{
    const std::lock_guard guard(mutex_);
    return lost_;
}

std::string LiveCapture::lostReason() const
{
    const std::lock_guard guard(mutex_);
    return lostReason_;
}

}  // namespace bina::capture
