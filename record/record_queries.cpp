// The record's readers: calls, events and counts, all through the reading connection.
#include "record/call_record.h"

#include "record/sqlite_connection.h"

#include <algorithm>

namespace bina::record {

namespace {

constexpr const char* kCallColumns =
    "id, board_id, port, start_ms, end_ms, rings, number, reason, line_name, contact_name, signalling,"
    " answered_ms, hung_up_ms, e164, national, kind, place, blocked_ms, block_rule, block_rule_id, returned_ms,"
    " returned_by, line, dialled, outgoing";

// CallRow::missed() in SQL.
constexpr const char* kMissed =
    "(end_ms IS NOT NULL AND answered_ms IS NULL AND blocked_ms IS NULL AND outgoing = 0)";

CallRow readCall(const Statement& s)
{
    CallRow row;
    row.id = s.integer(0);
    row.boardId = s.text(1);
    row.port = static_cast<int>(s.integer(2));
    row.startUtc = fromMs(s.integer(3));
    row.endUtc = fromOptionalMs(s.optionalInteger(4));
    row.rings = static_cast<int>(s.integer(5));
    row.number = s.text(6);
    row.reason = s.text(7);
    row.lineName = s.text(8);
    row.contactName = s.text(9);
    row.signalling = s.text(10);
    row.answeredUtc = fromOptionalMs(s.optionalInteger(11));
    row.hungUpUtc = fromOptionalMs(s.optionalInteger(12));
    row.e164 = s.text(13);
    row.national = s.text(14);
    row.kind = numbers::kindFromWord(s.text(15)).value_or(numbers::Kind::None);
    row.place = s.text(16);
    row.blockedUtc = fromOptionalMs(s.optionalInteger(17));
    row.blocked = row.blockedUtc.isValid();
    row.blockRule = s.text(18);
    row.blockRuleId = s.optionalInteger(19).value_or(0);
    row.returnedUtc = fromOptionalMs(s.optionalInteger(20));
    row.returnedBy = s.text(21);
    row.line = s.text(22);
    row.dialled = s.text(23);
    row.outgoing = s.integer(24) != 0;
    return row;
}

// The query's conditions as SQL with named parameters. Which conditions appear depends only on
// which filters are set (so the planner can use the port and number indexes); values are bound.
// A number is found by its key, or by its digits alone where the call's number was not placed
// when it was recorded (a local number from a port without an area code).
// Digits of a number's end (endingDigits) are matched through the index of the key's last four
// (calls_by_ending), then compared whole.
bool matchesEnding(const CallQuery& query)
{
    return !endingDigits(query).isEmpty();
}

QByteArray whereClause(const CallQuery& query)
{
    QByteArrayList conditions;
    if (!query.board.isEmpty())
        conditions += "board_id = :board";
    // With a number, the port is only checked ("+"): its index would walk all the port's calls.
    if (query.port)
        conditions += query.number.isEmpty() ? "port = :port" : "+port = :port";
    if (!query.line.isEmpty())
        conditions += "line = :line";
    // A number that is not placed has its digits for its key, so its ending takes it in too.
    if (matchesEnding(query)) {
        conditions += "substr(number_key, -4) = :ending";
        if (numbers::digitsOnly(query.number).size() > kEndingDigits)
            conditions += "substr(number_key, -length(:digits)) = :digits";
    } else if (!query.number.isEmpty())
        conditions += "number_key IN (:key, :digits)";
    if (query.since.isValid())
        conditions += "start_ms >= :since";
    if (query.until.isValid())
        conditions += "start_ms < :until";
    switch (query.outcome) {
    case CallQuery::Outcome::Any:
        break;
    case CallQuery::Outcome::Answered:
        conditions += "answered_ms IS NOT NULL";
        break;
    case CallQuery::Outcome::Missed:
        conditions += kMissed;
        break;
    case CallQuery::Outcome::Blocked:
        conditions += "blocked_ms IS NOT NULL";
        break;
    case CallQuery::Outcome::Open:
        conditions += "end_ms IS NULL";
        break;
    }
    if (query.notReturned)
        conditions += "returned_ms IS NULL";
    return conditions.isEmpty() ? QByteArray() : " WHERE " + conditions.join(" AND ");
}

void bindQuery(Statement& s, const CallQuery& query)
{
    if (!query.board.isEmpty())
        s.bind(":board", query.board);
    if (query.port)
        s.bind(":port", std::int64_t{*query.port});
    if (!query.line.isEmpty())
        s.bind(":line", query.line);
    const QString digits = numbers::digitsOnly(query.number);
    if (matchesEnding(query)) {
        s.bind(":ending", digits.right(kEndingDigits));
        if (digits.size() > kEndingDigits)
            s.bind(":digits", digits);
    } else if (!query.number.isEmpty()) {
        s.bind(":key", numbers::numberKey(query.number, query.area));
        s.bind(":digits", digits);
    }
    if (query.since.isValid())
        s.bind(":since", toMs(query.since));
    if (query.until.isValid())
        s.bind(":until", toMs(query.until));
}

template <typename Read>
bool reading(std::mutex& mutex, const QString& path, QString* error, Read read)
{
    const std::lock_guard lock(mutex);
    try {
        read();
        return true;
    } catch (const SqliteError& e) {
        if (error)
            *error = QStringLiteral("Registro de chamadas %1: %2").arg(path, e.text());
        return false;
    }
}

}  // namespace

std::vector<EventRow> CallRecord::eventsAfter(std::int64_t afterId, int limit, QString* error) const
{
    std::vector<EventRow> rows;
    reading(readMutex_, path_, error, [&] {
        // The caller-ID fields of an event are those of the latest caller ID of its call up to it.
        Statement s(*reader_, "SELECT e.id, e.call_id, c.board_id, c.port, e.time_ms, e.type, e.rings, e.answered,"
                              " k.number, k.reason, k.line_name, k.contact_name, k.signalling, c.start_ms,"
                              " k.e164, k.national, k.kind, k.place, e.blocked, e.rule, e.rule_id, c.line, c.outgoing,"
                              " CASE WHEN k.id IS NULL THEN '' ELSE c.dialled END"
                              " FROM events e JOIN calls c ON c.id = e.call_id"
                              " LEFT JOIN events k ON k.id = (SELECT max(x.id) FROM events x"
                              "   WHERE x.call_id = e.call_id AND x.type = 1 AND x.id <= e.id)"
                              " WHERE e.id > ?1 ORDER BY e.id LIMIT ?2");
        s.bind(1, afterId).bind(2, std::int64_t{limit > 0 ? limit : -1});
        while (s.step()) {
            EventRow row;
            row.id = s.integer(0);
            row.callId = s.integer(1);
            row.boardId = s.text(2);
            row.port = static_cast<int>(s.integer(3));
            row.timeUtc = fromMs(s.integer(4));
            row.type = static_cast<EventType>(s.integer(5));
            row.rings = static_cast<int>(s.integer(6));
            row.answered = s.integer(7) != 0;
            row.number = s.text(8);
            row.reason = s.text(9);
            row.lineName = s.text(10);
            row.contactName = s.text(11);
            row.signalling = s.text(12);
            row.callStartUtc = fromMs(s.integer(13));
            row.e164 = s.text(14);
            row.national = s.text(15);
            row.kind = numbers::kindFromWord(s.text(16)).value_or(numbers::Kind::None);
            row.place = s.text(17);
            row.blocked = s.integer(18) != 0;
            row.rule = s.text(19);
            row.ruleId = s.optionalInteger(20).value_or(0);
            row.line = s.text(21);
            row.outgoing = s.integer(22) != 0;
            row.dialled = s.text(23);
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

std::int64_t CallRecord::lastEventId() const
{
    std::int64_t id = 0;
    reading(readMutex_, path_, nullptr, [&] {
        Statement s(*reader_, "SELECT coalesce(max(id), 0) FROM events");
        if (s.step())
            id = s.integer(0);
    });
    return id;
}

std::int64_t CallRecord::lastEventIdBefore(const QDateTime& timeUtc) const
{
    std::int64_t id = 0;
    reading(readMutex_, path_, nullptr, [&] {
        Statement s(*reader_, "SELECT coalesce(max(id), 0) FROM events WHERE time_ms < ?1");
        s.bind(1, toMs(timeUtc));
        if (s.step())
            id = s.integer(0);
    });
    return id;
}

std::vector<QString> CallRecord::boards(QString* error) const
{
    std::vector<QString> out;
    reading(readMutex_, path_, error, [&] {
        // Of the latest calls: a file is one board's, and the panel asks at every page load.
        Statement s(*reader_, "SELECT DISTINCT board_id FROM (SELECT board_id FROM calls ORDER BY id DESC LIMIT 10000)"
                              " ORDER BY board_id");
        while (s.step())
            out.push_back(s.text(0));
    });
    return out;
}

std::vector<CallRow> CallRecord::recentCalls(int limit) const
{
    CallQuery query;
    query.limit = limit;
    return findCalls(query);
}

std::vector<CallRow> CallRecord::findCalls(const CallQuery& query, QString* error) const
{
    std::vector<CallRow> rows;
    reading(readMutex_, path_, error, [&] {
        const QByteArray sql = QByteArrayLiteral("SELECT ") + kCallColumns + " FROM calls" + whereClause(query) +
                               " ORDER BY start_ms DESC, id DESC LIMIT :limit OFFSET :offset";
        Statement s(*reader_, sql.constData());
        bindQuery(s, query);
        s.bind(":limit", std::int64_t{query.limit > 0 ? query.limit : -1});
        s.bind(":offset", std::int64_t{std::max(query.offset, 0)});
        while (s.step())
            rows.push_back(readCall(s));
    });
    return rows;
}

std::int64_t CallRecord::countCalls(const CallQuery& query, QString* error) const
{
    std::int64_t count = 0;
    reading(readMutex_, path_, error, [&] {
        const QByteArray sql = QByteArrayLiteral("SELECT count(*) FROM calls") + whereClause(query);
        Statement s(*reader_, sql.constData());
        bindQuery(s, query);
        if (s.step())
            count = s.integer(0);
    });
    return count;
}

std::optional<CallRow> CallRecord::call(std::int64_t id) const
{
    std::optional<CallRow> row;
    reading(readMutex_, path_, nullptr, [&] {
        const QByteArray sql = QByteArrayLiteral("SELECT ") + kCallColumns + " FROM calls WHERE id = ?1";
        Statement s(*reader_, sql.constData());
        s.bind(1, id);
        if (s.step())
            row = readCall(s);
    });
    return row;
}

std::vector<std::pair<int, std::int64_t>> CallRecord::callsPerPort(const CallQuery& query, QString* error) const
{
    std::vector<std::pair<int, std::int64_t>> counts;
    reading(readMutex_, path_, error, [&] {
        const QByteArray sql =
            QByteArrayLiteral("SELECT port, count(*) FROM calls") + whereClause(query) + " GROUP BY port ORDER BY port";
        Statement s(*reader_, sql.constData());
        bindQuery(s, query);
        while (s.step()) {
            if (s.integer(0) > 0)  // port 0: the lines'
                counts.emplace_back(static_cast<int>(s.integer(0)), s.integer(1));
        }
    });
    return counts;
}

std::vector<std::pair<QString, std::int64_t>> CallRecord::callsPerLine(const CallQuery& query, QString* error) const
{
    std::vector<std::pair<QString, std::int64_t>> counts;
    if (query.port)
        return counts;
    reading(readMutex_, path_, error, [&] {
        const QByteArray where = whereClause(query);
        const QByteArray sql = QByteArrayLiteral("SELECT line, count(*) FROM calls") +
                               (where.isEmpty() ? QByteArray(" WHERE port = 0") : where + " AND port = 0") +
                               " GROUP BY line ORDER BY line";
        Statement s(*reader_, sql.constData());
        bindQuery(s, query);
        while (s.step())
            counts.emplace_back(s.text(0), s.integer(1));
    });
    return counts;
}

std::vector<std::pair<QString, std::int64_t>> CallRecord::callsPerDay(const CallQuery& query, QString* error) const
{
    std::vector<std::pair<QString, std::int64_t>> counts;
    reading(readMutex_, path_, error, [&] {
        const QByteArray sql =
            QByteArrayLiteral("SELECT date(start_ms / 1000, 'unixepoch', 'localtime') AS day, count(*)"
                              " FROM calls") +
            whereClause(query) + " GROUP BY day ORDER BY day";
        Statement s(*reader_, sql.constData());
        bindQuery(s, query);
        while (s.step())
            counts.emplace_back(s.text(0), s.integer(1));
    });
    return counts;
}

std::vector<std::pair<numbers::Kind, std::int64_t>> CallRecord::callsPerKind(const CallQuery& query,
                                                                             QString* error) const
{
    std::vector<std::pair<numbers::Kind, std::int64_t>> counts;
    reading(readMutex_, path_, error, [&] {
        const QByteArray sql = QByteArrayLiteral("SELECT kind, count(*) AS n FROM calls") + whereClause(query) +
                               " GROUP BY kind ORDER BY n DESC, kind";
        Statement s(*reader_, sql.constData());
        bindQuery(s, query);
        while (s.step())
            counts.emplace_back(numbers::kindFromWord(s.text(0)).value_or(numbers::Kind::Unknown), s.integer(1));
    });
    return counts;
}

OutcomeCounts CallRecord::outcomeCounts(const CallQuery& query, QString* error) const
{
    OutcomeCounts counts;
    reading(readMutex_, path_, error, [&] {
        // CallRow::answered(), missed() and blocked in SQL.
        const QByteArray sql =
            QByteArrayLiteral("SELECT count(*), count(answered_ms),"
                              " coalesce(sum") + kMissed +
            QByteArrayLiteral(", 0), coalesce(sum(end_ms IS NULL), 0), count(blocked_ms) FROM calls") +
            whereClause(query);
        Statement s(*reader_, sql.constData());
        bindQuery(s, query);
        if (s.step()) {
            counts.total = s.integer(0);
            counts.answered = s.integer(1);
            counts.missed = s.integer(2);
            counts.inProgress = s.integer(3);
            counts.blocked = s.integer(4);
        }
    });
    return counts;
}

}  // namespace bina::record

namespace bina::record {

CallReport CallRecord::report(const CallQuery& query, QString* error) const
{
    CallReport report;
    report.perPort = callsPerPort(query, error);
    if (query.outcome == CallQuery::Outcome::Any) {
        CallQuery answered = query;
        answered.outcome = CallQuery::Outcome::Answered;
        report.perPortAnswered = callsPerPort(answered, error);
        CallQuery missed = query;
        missed.outcome = CallQuery::Outcome::Missed;
        report.perPortMissed = callsPerPort(missed, error);
        report.perLineAnswered = callsPerLine(answered, error);
        report.perLineMissed = callsPerLine(missed, error);
    }
    report.perLine = callsPerLine(query, error);
    report.perDay = callsPerDay(query, error);
    const OutcomeCounts outcomes = outcomeCounts(query, error);
    report.total = outcomes.total;
    report.answered = outcomes.answered;
    report.missed = outcomes.missed;
    reading(readMutex_, path_, error, [&] {
        const QByteArray where = whereClause(query);
        {
            const QByteArray sql =
                QByteArrayLiteral("SELECT CAST(strftime('%H', start_ms / 1000, 'unixepoch', 'localtime') AS INTEGER)"
                                  " AS hour, count(*) FROM calls") +
                where + " GROUP BY hour ORDER BY hour";
            Statement s(*reader_, sql.constData());
            bindQuery(s, query);
            while (s.step())
                report.perHour.emplace_back(static_cast<int>(s.integer(0)), s.integer(1));
        }
        {
            const QByteArray sql = QByteArrayLiteral("SELECT board_id, count(*) FROM calls") + where +
                                   " GROUP BY board_id ORDER BY board_id";
            Statement s(*reader_, sql.constData());
            bindQuery(s, query);
            while (s.step())
                report.perBoard.emplace_back(s.text(0), s.integer(1));
        }
        {
            // The name and spelling of each caller's latest call (SQLite takes the bare columns
            // from the row that gave max()).
            const QByteArray conditions =
                where.isEmpty() ? QByteArray(" WHERE number_key <> ''") : where + " AND number_key <> ''";
            const QByteArray sql =
                QByteArrayLiteral("SELECT number, CASE WHEN contact_name <> '' THEN contact_name ELSE line_name END,"
                                  " count(*) AS n, max(start_ms) FROM calls") +
                conditions + " GROUP BY number_key ORDER BY n DESC, max(start_ms) DESC LIMIT 10";
            Statement s(*reader_, sql.constData());
            bindQuery(s, query);
            while (s.step())
                report.topCallers.push_back(CallReport::Caller{s.text(0), s.text(1), s.integer(2)});
        }
    });
    return report;
}

}  // namespace bina::record
