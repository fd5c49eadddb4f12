#include "web/web_service.h"

#include "record/reader.h"
#include "web/http_server.h"

#include <QtGlobal>

// The pages are built into this static library; its resources are registered by hand.
static void registerPages()
{
    Q_INIT_RESOURCE(pages);
}

namespace bina::web {

namespace {

// Events a reconnecting stream gets from the record at most; a panel away for longer reloads
// its state (/api/ports) anyway.
constexpr int kMaxBacklog = 5000;

}  // namespace

std::unique_ptr<WebService> WebService::start(const WebSettings& settings, record::Reader& reader, PanelInfo info,
                                              std::function<void(const QString&)> notice, QString* error)
{
    registerPages();
    std::unique_ptr<WebService> service(new WebService);
    service->api_ = std::make_unique<PanelApi>(reader, std::move(info), std::move(notice));
    HttpServer::Options options;
    options.address = settings.address.toStdString();
    options.port = settings.port;
    options.certFile = settings.certFile.toStdString();
    options.keyFile = settings.keyFile.toStdString();
    PanelApi* api = service->api_.get();
    service->server_ = HttpServer::start(
        options, [api](const HttpRequest& request) { return api->handle(request); },
        [&reader](std::int64_t afterId) { return reader.eventsAfter(afterId, kMaxBacklog); }, error);
    if (!service->server_)
        return nullptr;
    return service;
}

WebService::~WebService() = default;

void WebService::eventsCommitted(const std::vector<record::EventRow>& rows)
{
    server_->publish(rows);
}

quint16 WebService::port() const
{
    return server_->port();
}

}  // namespace bina::web
