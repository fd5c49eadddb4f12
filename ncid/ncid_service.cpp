#include "ncid/ncid_service.h"

#include "ncid/ncid_gateway.h"
#include "ncid/ncid_server.h"

#include <QThread>

#include <sys/resource.h>

#include <algorithm>

namespace bina::ncid {

namespace {

// Each client is a descriptor: raise this process's soft limit to fit max_clients and what the
// rest of the program holds, as far as the hard limit allows. A warning when it cannot.
QString makeRoomForDescriptors(int maxClients)
{
    constexpr rlim_t kBesidesClients = 256;
    const rlim_t wanted = static_cast<rlim_t>(maxClients) + kBesidesClients;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return {};
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted)
        return {};
    return QStringLiteral("NCID: o sistema deixa este programa abrir só %1 arquivos e conexões; [ncid] max_clients=%2 "
                          "não cabe (aumente LimitNOFILE= ou ulimit -n)")
        .arg(limit.rlim_cur)
        .arg(maxClients);
}

}  // namespace

std::unique_ptr<NcidService> NcidService::start(const NcidSettings& settings, Sources sources, QString* error)
{
    if (settings.gateway && !sources.backlog) {
        if (error)
            *error = QStringLiteral("NCID: [ncid] gateway= precisa do registro de chamadas ([record] database=)");
        return nullptr;
    }
    std::unique_ptr<NcidService> service(new NcidService);
    service->thread_ = std::make_unique<QThread>();
    service->thread_->setObjectName(QStringLiteral("ncid"));
    service->context_ = new QObject;
    service->context_->moveToThread(service->thread_.get());
    service->thread_->start();
    auto label = [labels = settings](int port) { return labels.label(port); };

    if (settings.listen) {
        NcidServer::Options options;
        options.address = settings.listen->address;
        options.port = settings.listen->port;
        options.sendLog = settings.sendLog;
        options.maxClients = settings.maxClients;
        options.maxClientsPerAddress = settings.maxClientsPerAddress;
        options.jobs = settings.jobs;
        options.gatewaysFrom = settings.gatewaysFrom;
        options.gatewayCall = sources.gatewayCall;
        options.contacts = sources.contacts;
        options.logLines = settings.logLines;
        options.callLog = sources.callLog;
        options.label = label;
        options.monitored = sources.monitored;
        options.announced = settings.announced;
        // Said once the caller has connected to notice().
        if (const QString warning = makeRoomForDescriptors(settings.maxClients); !warning.isEmpty()) {
            QMetaObject::invokeMethod(
                service.get(), [self = service.get(), warning] { emit self->notice(warning); }, Qt::QueuedConnection);
        }
        auto* server = new NcidServer(std::move(options));
        server->moveToThread(service->thread_.get());
        connect(server, &NcidServer::notice, service.get(), &NcidService::notice);
        bool listening = false;
        QString why;
        QMetaObject::invokeMethod(
            server, [&] { listening = server->listen(&why); }, Qt::BlockingQueuedConnection);
        service->server_ = server;
        if (!listening) {
            if (error)
                *error = why;
            return nullptr;  // the destructor ends the thread and the server
        }
        QMetaObject::invokeMethod(
            server, [&] { service->serverPort_ = server->port(); }, Qt::BlockingQueuedConnection);
    }
    if (settings.gateway) {
        NcidGateway::Options options;
        options.host = settings.gateway->host;
        options.port = settings.gateway->port;
        options.backlog = sources.backlog;
        options.backlogHours = settings.gatewayBacklogHours;
        options.label = label;
        options.monitored = sources.monitored;
        auto* gateway = new NcidGateway(std::move(options));
        gateway->moveToThread(service->thread_.get());
        connect(gateway, &NcidGateway::notice, service.get(), &NcidService::notice);
        service->gateway_ = gateway;
        // Waited for: a gateway new to the record takes its starting point before this returns.
        QMetaObject::invokeMethod(gateway, &NcidGateway::start, Qt::BlockingQueuedConnection);
    }
    return service;
}

NcidService::~NcidService()
{
    if (!thread_)
        return;
    // The objects belong to the thread: end them there.
    QMetaObject::invokeMethod(
        context_,
        [context = context_, server = server_, gateway = gateway_] {
            delete gateway;
            delete server;
            delete context;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

void NcidService::eventsCommitted(const std::vector<record::EventRow>& events)
{
    if (server_) {
        QMetaObject::invokeMethod(
            server_, [server = server_, events] { server->publish(events); }, Qt::QueuedConnection);
    }
    if (gateway_)
        QMetaObject::invokeMethod(gateway_, &NcidGateway::wake, Qt::QueuedConnection);
}

}  // namespace bina::ncid
