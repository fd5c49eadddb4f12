#pragma once

#include "web/panel_api.h"
#include "web/web_settings.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace bina::record {
class Reader;
struct EventRow;
}  // namespace bina::record

namespace bina::web {

class HttpServer;

// The call panel as bina-board runs it: the HTTP(S) server with its pages and API over a record
// reader, and the live stream fed by eventsCommitted().
//
// Threads: start() and the destructor on the owner's thread; eventsCommitted() on the record's
// committing thread (it only hands the events to the server's thread). Destroy it before the
// record, after whatever calls eventsCommitted() has stopped.
class WebService {
public:
    // Null with a Portuguese `error` when the server cannot start.
    static std::unique_ptr<WebService> start(const WebSettings& settings, record::Reader& reader, PanelInfo info,
                                             std::function<void(const QString&)> notice, QString* error);
    ~WebService();

    void eventsCommitted(const std::vector<record::EventRow>& rows);
    quint16 port() const;

private:
    WebService() = default;
    std::unique_ptr<PanelApi> api_;
    std::unique_ptr<HttpServer> server_;  // after api_: stops before it goes
};

}  // namespace bina::web
