#include "ncid/record_feed.h"

#include "numbers/phone_number.h"
#include "record/call_record.h"
#include "record/call_rules.h"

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

NcidService::Sources RecordFeed::sourcesFor(record::CallRecord& calls)
{
    record::CallRecord* record = &calls;
    NcidService::Sources sources;
    sources.callLog = [record](int limit) { return std::optional(record->recentCalls(limit)); };
    sources.contacts.lookup = [record](const QString& number) { return record->contactName(number); };
    sources.contacts.set = [record](const QString& number, const QString& name, QString* error) {
        return record->setContact(number, name, error);
    };
    sources.contacts.remove = [record](const QString& number, QString* error) {
        return record->removeContact(number, error);
    };
    sources.contacts.listed = [record](const QString& number) -> std::optional<record::RuleList> {
        const QString key = numbers::numberKey(number, {});
        for (const record::RuleList list : {record::RuleList::Allow, record::RuleList::Block}) {
            for (const record::CallRule& rule : record->rules(list)) {
                if (rule.target == record::RuleTarget::Number && rule.key == key)
                    return list;
            }
        }
        return std::nullopt;
    };
    const auto ruleOf = [](bool allow, const QString& value, const QString& reason, QString* error) {
        return record::makeRule(allow ? record::RuleList::Allow : record::RuleList::Block, value, reason, {}, {},
                                numbers::LocalArea{}, error);
    };
    sources.contacts.addToList = [record, ruleOf](bool allow, const QString& value, const QString& reason,
                                                  QString* error) {
        const auto rule = ruleOf(allow, value, reason, error);
        return rule && record->addRule(*rule, error).has_value();
    };
    sources.contacts.removeFromList = [record, ruleOf](bool allow, const QString& value, QString* error) {
        const auto rule = ruleOf(allow, value, {}, error);
        return rule ? record->removeRules(rule->list, *rule, error) : -1;
    };
    return sources;
}

std::unique_ptr<RecordFeed> RecordFeed::start(const NcidSettings& settings, record::CallRecord* record,
                                              const QString& boardId, int portCount, QString* error,
                                              ContactJobs::Listed listed)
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
        const NcidService::Sources fromRecord = sourcesFor(*record);
        sources.callLog = fromRecord.callLog;
        sources.contacts = fromRecord.contacts;
        if (listed)
            sources.contacts.listed = std::move(listed);
        // Handed over like a worker's pass, with nothing to deliver: a gateway's call is the
        // record's and its readers', never the board user's (the window).
        feed->gatewayCalls_ = std::make_unique<GatewayCalls>(boardId, record->localArea());
        sources.gatewayCall = [record, calls = feed->gatewayCalls_.get()](const GatewayCall& call) {
            std::vector<record::NewEvent> events = calls->eventsFor(call, QDateTime::currentDateTimeUtc());
            if (!events.empty())
                record->appendLater(std::move(events));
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
