#pragma once

#include "ncid/gateway_calls.h"
#include "ncid/ncid_service.h"
#include "ncid/ncid_settings.h"
#include "record/subscription.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace bina::record {
class CallRecord;
struct CallRow;
struct EventRow;
}  // namespace bina::record

namespace bina::ncid {

// The gateway's cursor and backlog, kept in the call record under the consumer "ncid-gateway".
class RecordBacklog final : public EventBacklog {
public:
    explicit RecordBacklog(record::CallRecord& record) : record_(record) {}
    std::vector<record::EventRow> eventsAfter(std::int64_t afterId, int limit) const override;
    std::int64_t lastIdBefore(const QDateTime& timeUtc) const override;
    std::optional<std::int64_t> cursor() const override;
    void setCursor(std::int64_t id) override;

private:
    record::CallRecord& record_;
};

// NCID fed by the call record: the server and gateway the settings ask for, told of every commit.
// Ports count as monitored once setMonitored says so (the board's owner calls it with each
// IdleStart / IdleAbort). Destroy it before the record.
class RecordFeed final : public QObject {
    Q_OBJECT

public:
    // Null with a Portuguese `error` when NCID cannot start; null and no error when the settings
    // turn nothing on. `record` may be null (no call record: no log, no gateway).
    // Calls other gateways send the server go into `record` on their own lines, as `boardId`'s.
    // `listed`, when given, answers REQ: INFO's list as the board's blocking decides it; without
    // it a number is on a list only by a rule naming it.
    static std::unique_ptr<RecordFeed> start(const NcidSettings& settings, record::CallRecord* record,
                                             const QString& boardId, int portCount, QString* error,
                                             ContactJobs::Listed listed = {});
    ~RecordFeed() override;

    // The call log, the contacts and the lists of `calls`, as the server reads and changes them.
    static NcidService::Sources sourcesFor(record::CallRecord& calls);

    void setMonitored(int port, bool monitored);  // any thread
    quint16 serverPort() const;

signals:
    void notice(const QString& text);

private:
    RecordFeed() = default;
    bool monitored(int port) const;

    mutable std::mutex mutex_;
    std::vector<bool> monitored_;  // index 0 is port 1
    std::unique_ptr<RecordBacklog> backlog_;
    std::unique_ptr<GatewayCalls> gatewayCalls_;  // on the server's thread only
    std::unique_ptr<NcidService> service_;
    record::Subscription subscription_;  // first to go
};

}  // namespace bina::ncid
