#include "ncid/record_feed.h"

#include "record/call_record.h"

namespace bina::ncid {

namespace {

const QString kGatewayConsumer = QStringLiteral("ncid-gateway");

}  // namespace

std::vector<record::EventRow> RecordBacklog::eventsAfter(std::int64_t afterId, int limit) const
{
    return record_.eventsAfter(afterId, limit);
}

std::int64_t RecordBacklog::lastIdBefore(const QDateTime& timeUtc) const
{
    return record_.lastEventIdBefore(timeUtc);
}

std::optional<std::int64_t> RecordBacklog::cursor() const
{
    return record_.storedCursor(kGatewayConsumer);
}

void RecordBacklog::setCursor(std::int64_t id)
{
    record_.setCursor(kGatewayConsumer, id);
}

std::unique_ptr<RecordFeed> RecordFeed::start(const NcidSettings& settings, record::CallRecord* record, int portCount,
                                              QString* error)
{
    if (!settings.enabled())
        return nullptr;
    std::unique_ptr<RecordFeed> feed(new RecordFeed);
    feed->monitored_.assign(static_cast<std::size_t>(std::max(portCount, 0)), false);
    NcidService::Sources sources;
    RecordFeed* self = feed.get();
    sources.monitored = [self](int port) { return self->monitored(port); };
    if (record) {
        feed->backlog_ = std::make_unique<RecordBacklog>(*record);
        sources.backlog = feed->backlog_.get();
        sources.callLog = [record](int limit) { return std::optional(record->recentCalls(limit)); };
        sources.contacts.lookup = [record](const QString& number) { return record->contactName(number); };
        sources.contacts.set = [record](const QString& number, const QString& name, QString* error) {
            return record->setContact(number, name, error);
        };
        sources.contacts.remove = [record](const QString& number, QString* error) {
            return record->removeContact(number, error);
        };
    }
    feed->service_ = NcidService::start(settings, std::move(sources), error);
    if (!feed->service_)
        return nullptr;
    connect(feed->service_.get(), &NcidService::notice, feed.get(), &RecordFeed::notice);
    if (record) {
        feed->subscription_ =
            record->subscribe([service = feed->service_.get()](const std::vector<record::EventRow>& rows) {
                service->eventsCommitted(rows);
            });
    }
    return feed;
}

RecordFeed::~RecordFeed()
{
    subscription_.reset();
    service_.reset();
}

void RecordFeed::setMonitored(int port, bool monitored)
{
    std::lock_guard lock(mutex_);
    if (port >= 1 && port <= static_cast<int>(monitored_.size()))
        monitored_[port - 1] = monitored;
}

bool RecordFeed::monitored(int port) const
{
    std::lock_guard lock(mutex_);
    return port >= 1 && port <= static_cast<int>(monitored_.size()) && monitored_[port - 1];
}

quint16 RecordFeed::serverPort() const
{
    return service_ ? service_->serverPort() : 0;
}

}  // namespace bina::ncid
