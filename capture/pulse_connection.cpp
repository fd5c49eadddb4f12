#include "capture/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace bina::capture {

namespace {

struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
};

void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    PulseConnection::signal(deadline->loop);
}

void onContextState(pa_context*, void* userdata)
{
    PulseConnection::signal(static_cast<pa_threaded_mainloop*>(userdata));
}

}  // namespace

void PulseConnection::signal(pa_threaded_mainloop* loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : loop_(connection.loop_)
{
    pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(loop_);
}

std::unique_ptr<PulseConnection> PulseConnection::connect(std::chrono::milliseconds timeout, CaptureError& error)
{
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->loop_ = pa_threaded_mainloop_new();
    if (!connection->loop_) {
        error = {CaptureError::Kind::Failed, "não foi possível criar o laço de eventos do PulseAudio"};
        return nullptr;
    }
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), "bina");
    if (!connection->context_) {
        error = {CaptureError::Kind::Failed, "não foi possível criar um contexto do PulseAudio"};
        return nullptr;
    }
    pa_context_set_state_callback(connection->context_, onContextState, connection->loop_);
    // Never spawn a server: a board must not leave a daemon behind.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = {CaptureError::Kind::NoServer, pa_strerror(pa_context_errno(connection->context_))};
        return nullptr;
    }
    if (pa_threaded_mainloop_start(connection->loop_) < 0) {
        error = {CaptureError::Kind::Failed, "não foi possível iniciar o laço de eventos do PulseAudio"};
        return nullptr;
    }
    connection->running_ = true;

    const Lock lock(*connection);
    pa_context* context = connection->context_;
    const bool settled = connection->waitFor(
        [context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeout);
    if (!settled) {
        error = {CaptureError::Kind::TimedOut, "o servidor de áudio não respondeu"};
        return nullptr;
    }
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        error = {CaptureError::Kind::NoServer, pa_strerror(pa_context_errno(context))};
        return nullptr;
    }
    return connection;
}

bool PulseConnection::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    Deadline deadline{loop_};
    const auto micros = static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + micros, onDeadline, &deadline);
    bool ok = true;
    while (!done()) {
        if (deadline.passed || !timer) {
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    if (timer)
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ok || done();
}

void PulseConnection::stop()
{
    if (running_) {
        pa_threaded_mainloop_stop(loop_);
        running_ = false;
    }
}

PulseConnection::~PulseConnection()
{
    stop();
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_)
        pa_threaded_mainloop_free(loop_);
}

}  // namespace bina::capture
