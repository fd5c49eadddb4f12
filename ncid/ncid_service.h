#pragma once

#include "record/record_types.h"
#include "ncid/event_backlog.h"
#include "ncid/gateway_input.h"
#include "ncid/ncid_settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace bina::ncid {

class NcidServer;
class NcidGateway;

// The NCID server and gateway that the settings ask for, on a thread of their own: nothing they
// do (slow clients, a server far away) holds up the thread that feeds them.
class NcidService final : public QObject {
    Q_OBJECT

public:
    struct Sources {
        // The newest `limit` calls, newest first; nullopt without a call record. Thread-safe.
        std::function<std::optional<std::vector<record::CallRow>>(int limit)> callLog;
        EventBacklog* backlog = nullptr;          // needed by the gateway; thread-safe
        std::function<bool(int port)> monitored;  // thread-safe; empty: every port
        ContactJobs contacts{};                   // thread-safe; empty without a record
        std::function<void(const GatewayCall& call)> gatewayCall{};  // on the server's thread
    };

    // Null, with a Portuguese text in `error`, when the server cannot listen or the gateway has
    // no record to send from.
    static std::unique_ptr<NcidService> start(const NcidSettings& settings, Sources sources, QString* error);
    ~NcidService() override;

    // Any thread: the events of one commit of the record, in order.
    void eventsCommitted(const std::vector<record::EventRow>& events);

    quint16 serverPort() const { return serverPort_; }

signals:
    // Portuguese lines for the log, delivered on this object's thread.
    void notice(const QString& text);

private:
    NcidService() = default;

    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr;    // on thread_, for ending what lives there
    NcidServer* server_ = nullptr;  // live on thread_
    NcidGateway* gateway_ = nullptr;
    quint16 serverPort_ = 0;
};

}  // namespace bina::ncid
