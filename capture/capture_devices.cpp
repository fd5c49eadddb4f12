#include "capture/capture_devices.h"

#include "capture/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

namespace bina::capture {

namespace {

struct Query {
    pa_threaded_mainloop* loop;
    CaptureDeviceList list;
    bool sourcesDone = false;
    bool serverDone = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<Query*>(userdata);
    if (eol != 0) {
        query->sourcesDone = true;
        PulseConnection::signal(query->loop);
        return;
    }
    if (info)
        query->list.devices.push_back({info->name ? info->name : "", info->description ? info->description : "",
                                       info->monitor_of_sink != PA_INVALID_INDEX});
}

void onServer(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<Query*>(userdata);
    if (info && info->default_source_name)
        query->list.defaultName = info->default_source_name;
    query->serverDone = true;
    PulseConnection::signal(query->loop);
}

}  // namespace

std::optional<CaptureDeviceList> listCaptureDevices(std::chrono::milliseconds timeout, CaptureError& error)
{
    const std::unique_ptr<PulseConnection> connection = PulseConnection::connect(timeout, error);
    if (!connection)
        return std::nullopt;
    Query query{connection->loop(), {}};
    bool asked = false;
    bool answered = false;
    {
        const PulseConnection::Lock lock(*connection);
        pa_operation* sources = pa_context_get_source_info_list(connection->context(), onSource, &query);
        pa_operation* server = pa_context_get_server_info(connection->context(), onServer, &query);
        asked = sources && server;
        if (asked)
            answered = connection->waitFor([&] { return query.sourcesDone && query.serverDone; }, timeout);
        for (pa_operation* operation : {sources, server}) {
            if (operation) {
                if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                    pa_operation_cancel(operation);
                pa_operation_unref(operation);
            }
        }
    }
    // The callbacks point at `query`: the loop ends before it goes.
    connection->stop();
    if (!answered) {
        error = asked ? CaptureError{CaptureError::Kind::TimedOut, "o servidor de áudio não listou suas fontes"}
                      : CaptureError{CaptureError::Kind::Failed, "o servidor de áudio recusou listar suas fontes"};
        return std::nullopt;
    }
    return query.list;
}

}  // namespace bina::capture
