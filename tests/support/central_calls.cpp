#include "central_calls.h"

#include "child_process.h"
#include "postgres_server.h"

#include "collector/event_row.h"
#include "publish/payloads.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <libpq-fe.h>

namespace bina::test {

QString postgresPassword(const PostgresServer& server)
{
    return QString::fromStdString(readFile(server.passwordFile())).trimmed();
}

CentralCalls::CentralCalls(const PostgresServer& server, const QString& organisation)
    : info_(server.url() + "&password=" + postgresPassword(server).toStdString()), organisation_(organisation),
      store_(QString::fromStdString(server.url()), postgresPassword(server), organisation)
{
    store_.open(&problem_);
}

std::int64_t CentralCalls::add(const std::vector<record::NewEvent>& events)
{
    const QString board = events.front().state.boardId;
    auto& record = boards_[board];
    if (!record)
        record = record::CallRecord::open(dir_.filePath(board + QStringLiteral(".sqlite")), &problem_);
    std::vector<record::EventRow> committed;
    if (!record || !record->append(events, &committed))
        return -1;
    return store(committed);
}

std::int64_t CentralCalls::store(const std::vector<record::EventRow>& committed)
{
    std::vector<collector::EventRow> rows;
    for (const record::EventRow& event : committed) {
        const QJsonObject payload = QJsonDocument::fromJson(publish::eventPayload(event)).object();
        const auto row = collector::eventRow(event.boardId, collector::Origin::Port, payload, &problem_);
        if (!row)
            return -1;
        rows.push_back(*row);
    }
    if (!store_.store(rows, {}, &problem_))
        return -1;
    return centralId(committed.front().boardId, committed.front().callId);
}

std::int64_t CentralCalls::centralId(const QString& board, std::int64_t callId) const
{
    // Looked up apart from the readers under test.
    PGconn* pg = PQconnectdb(info_.c_str());
    const QByteArray organisation = organisation_.toUtf8();
    const QByteArray boardId = board.toUtf8();
    const QByteArray call = QByteArray::number(qint64(callId));
    const char* values[] = {organisation.constData(), boardId.constData(), call.constData()};
    PGresult* r = PQexecParams(pg, "SELECT id FROM calls WHERE organisation = $1 AND board = $2 AND call_id = $3",
                               3, nullptr, values, nullptr, nullptr, 0);
    const std::int64_t id = PQntuples(r) == 1 ? std::stoll(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    PQfinish(pg);
    return id;
}

}  // namespace bina::test
