#include "service/record_history.h"

#include "component/softboard/soft_board.h"
#include "publish/payloads.h"
#include "record/call_record.h"

namespace bina::service {

CommandServer::History recordHistory(const softboard::SoftBoard& board)
{
    CommandServer::History history;
    history.lastEventId = [&board] {
        const record::CallRecord* record = board.record();
        return record ? record->lastEventId() : std::int64_t{0};
    };
    history.eventsAfter = [&board](std::int64_t afterId, int limit,
                                   QString* error) -> std::optional<std::vector<QByteArray>> {
        const record::CallRecord* record = board.record();
        if (!record) {
            *error = QStringLiteral("a placa não tem registro de chamadas ([record] database=none)");
            return std::nullopt;
        }
        error->clear();
        const std::vector<record::EventRow> rows = record->eventsAfter(afterId, limit, error);
        if (!error->isEmpty())
            return std::nullopt;
        std::vector<QByteArray> events;
        events.reserve(rows.size());
        for (const record::EventRow& row : rows)
            events.push_back(publish::eventPayload(row));
        return events;
    };
    return history;
}

}  // namespace bina::service
