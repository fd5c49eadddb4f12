#pragma once

#include "capture/capture_error.h"

#include <chrono>
#include <functional>
#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

namespace bina::capture {

// A connection to the PulseAudio (or PipeWire-Pulse) server, with the library's event loop on a
// thread of its own. The server is found the usual way (PULSE_SERVER, the user's runtime folder)
// and never started by us. Everything done on the context happens inside a Lock.
class PulseConnection {
public:
    static std::unique_ptr<PulseConnection> connect(std::chrono::milliseconds timeout, CaptureError& error);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }

    // Holds the loop's lock; callbacks of the loop run under it too.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Inside a Lock: sleeps until `done()` holds (checked whenever a callback signals the loop)
    // or `timeout` passes; false on timeout. Never waits without bound.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Ends the loop thread; afterwards no callback runs. Outside any Lock; idempotent.
    void stop();

    // Wakes waitFor; for callbacks.
    static void signal(pa_threaded_mainloop* loop);

private:
    PulseConnection() = default;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool running_ = false;
};

}  // namespace bina::capture
