#include "ncid/record_feed.h"

#include "record/call_record.h"

namespace bina::ncid {

namespace {

const QString kGatewayConsumer = QStringLiteral("ncid-gateway");

CallEvent::Type typeOf(record::EventType type)
{
    switch (type) {
    case record::EventType::Ring:
        return CallEvent::Type::Ring;
    case record::EventType::CallerId:
        return CallEvent::Type::CallerId;
    case record::EventType::Answer:
        return CallEvent::Type::Answer;
    case record::EventType::HangUp:
        return CallEvent::Type::HangUp;
    case record::EventType::CallEnd:
        break;
    }
    return CallEvent::Type::CallEnd;
}

}  // namespace

CallEvent toCallEvent(const record::EventRow& row)
{
    CallEvent event;
    event.id = row.id;
    event.callId = row.callId;
    event.port = row.port;
    event.timeUtc = row.timeUtc;
    event.type = typeOf(row.type);
    event.rings = row.rings;
    event.number = row.number;
    event.reason = row.reason;
    event.lineName = row.lineName;
    event.contactName = row.contactName;
    event.answered = row.answered;
    return event;
}

LoggedCall toLoggedCall(const record::CallRow& call)
{
    return {call.port, call.startUtc, call.number, call.reason, call.lineName, call.contactName};
}

std::vector<CallEvent> RecordBacklog::eventsAfter(std::int64_t afterId, int limit) const
{
    std::vector<CallEvent> events;
    for (const record::EventRow& row : record_.eventsAfter(afterId, limit)) {
        events.push_back(toCallEvent(row));
        if (row.type == record::EventType::CallEnd) {
            if (const auto call = record_.call(row.callId))
                events.back().callStartUtc = call->startUtc;
        }
    }
    return events;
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
        sources.callLog = [record](int limit) {
            std::vector<LoggedCall> calls;
            for (const record::CallRow& call : record->recentCalls(limit))
                calls.push_back(toLoggedCall(call));
            return std::optional(std::move(calls));
        };
    }
    feed->service_ = NcidService::start(settings, std::move(sources), error);
    if (!feed->service_)
        return nullptr;
    connect(feed->service_.get(), &NcidService::notice, feed.get(), &RecordFeed::notice);
    if (record) {
        feed->subscription_ =
            record->subscribe([service = feed->service_.get()](const std::vector<record::EventRow>& rows) {
                std::vector<CallEvent> events;
                events.reserve(rows.size());
                for (const record::EventRow& row : rows)
                    events.push_back(toCallEvent(row));
                service->eventsCommitted(events);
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
