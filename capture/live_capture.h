#pragma once

#include "capture/capture_error.h"
#include "capture/sample_ring.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct pa_stream;

namespace bina::capture {

class PulseConnection;

// A record stream from one capture device: 8 kHz, 16-bit, the device's first channel (the server
// converts rate and takes front-left, so a line on the left input keeps its level). The server's
// loop thread fills a ring; read() takes from it on any one thread.
//
// A named device is held: if it goes away the stream ends (lost()) instead of moving to another
// microphone. "default" (or empty) follows the server's default source.
class LiveCapture {
public:
    static constexpr int kSampleRate = 8000;
    static constexpr std::size_t kRingSamples = 2 * kSampleRate;  // 2 s of slack for a slow reader

    static std::unique_ptr<LiveCapture> open(const std::string& device, std::chrono::milliseconds timeout,
                                             CaptureError& error);
    ~LiveCapture();
    LiveCapture(const LiveCapture&) = delete;
    LiveCapture& operator=(const LiveCapture&) = delete;

    // Waits up to `wait` until `count` samples are there (or the stream is lost), then copies what
    // there is, at most `count`; returns how many.
    std::size_t read(std::int16_t* out, std::size_t count, std::chrono::milliseconds wait);

    // The device went away or the server failed after the stream had started; final.
    bool lost() const;
    std::string lostReason() const;

private:
    LiveCapture();
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    void push(const void* data, std::size_t bytes);

    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    SampleRing ring_{kRingSamples};
    bool started_ = false;
    bool lost_ = false;
    std::string lostReason_;
};

}  // namespace bina::capture
