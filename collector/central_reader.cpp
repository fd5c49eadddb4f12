/*
 * Reads and edits one organisation's calls, events, contacts, rules and users in a PostgreSQL
 * database. Call filters pass through whereClause() into a Bound, which turns values into numbered
 * parameters; run() leases a pooled connection, executes the statement and returns the result,
 * which callAt() and the smaller helpers decode by column position. Contact and rule methods go
 * through withBook() instead, which lends a CentralBook and can wrap the work in a transaction.
 * Failures come back as an empty, zero or false result, with the text in error where a method
 * takes one.
 */
#include "collector/central_reader.h"

#include "collector/central_book.h"
#include "collector/central_schema.h"
#include "record/password_hash.h"

#include <QTimeZone>

#include <libpq-fe.h>

namespace bina::collector {

namespace {

using record::CallQuery;

// Each value becomes a $n of the statement: outside text never becomes SQL.
class Bound {
public:
    QByteArray add(const QString& value, const char* cast = "") { return add(std::optional(value.toUtf8()), cast); }
    QByteArray add(std::optional<QByteArray> value, const char* cast = "")
    {
        // Appending before counting makes the placeholder match its value: the first add gives $1,
        // and a third one with the bigint cast gives $3::bigint. Number and value are made in the
        // same step, so the order in which several add() calls of one concatenation are evaluated
        // cannot mismatch them. An empty optional is sent as SQL NULL.
        values.push_back(std::move(value));
        return '$' + QByteArray::number(qsizetype(values.size())) + cast;
    }
    QByteArray add(std::int64_t value, const char* cast = "::bigint")
    {
        return add(std::optional(QByteArray::number(qint64(value))), cast);
    }
    Parameters values;
};

// Times travel as milliseconds since 1970, as the board's record keeps them.
QByteArray msOf(const char* column)
{
    // A NULL column stays NULL through the arithmetic, which lets integerAt() and timeAt() tell a
    // missing time from 1970 itself.
    return QByteArrayLiteral("(extract(epoch FROM ") + column + ") * 1000)::bigint";
}

QByteArray timeOf(const QByteArray& parameter)
{
    // The inverse of msOf(): a parameter of 1500 means 1.5 seconds after the epoch, whatever the
    // session's time zone. Only the parameter side is converted, so the column in a comparison
    // stays bare.
    return "('epoch'::timestamptz + " + parameter + " * interval '1 millisecond')";
}

// The query's conditions over calls. Which appear depends only on which filters are set, so the
// planner can use the board and number indexes; every value is a parameter.
QByteArray whereClause(const CallQuery& query, const QString& organisation, Bound& bound)
{
    // The organisation comes first and unconditionally, so the clause is never empty and report()
    // can append further AND conditions to it.
    QByteArrayList conditions{"organisation = " + bound.add(organisation)};
    if (!query.board.isEmpty())
        conditions += "board = " + bound.add(query.board);
    if (query.port)
        conditions += "port = " + bound.add(std::int64_t{*query.port}, "::integer");
    if (!query.line.isEmpty())
        conditions += "line = " + bound.add(query.line);
    // A number's ending through the index of the key's last four digits, then compared whole.
    if (const QString ending = record::endingDigits(query); !ending.isEmpty()) {
        // For an ending of 123456 the first condition compares the key's last four digits with
        // 3456 and the second its last six with the whole ending; an ending of exactly four needs
        // only the first. The literal 4 has to agree with record::kEndingDigits, or the two sides
        // would differ in length.
        conditions += "right(number_key, 4) = " + bound.add(ending.right(record::kEndingDigits));
        if (ending.size() > record::kEndingDigits)
            conditions += "right(number_key, " + bound.add(std::int64_t{ending.size()}, "::integer") +
                          ") = " + bound.add(ending);
    } else if (!query.number.isEmpty()) {
        conditions += "number_key IN (" + bound.add(numbers::numberKey(query.number, query.area)) + ", " +
                      bound.add(numbers::digitsOnly(query.number)) + ")";
    }
    // The range is half open: since is included and until is not, so a call starting exactly at
    // midnight belongs to one of two adjoining days, not both. An invalid time leaves its side
    // unbounded.
    if (query.since.isValid())
        conditions += "started >= " + timeOf(bound.add(record::toMs(query.since)));
    if (query.until.isValid())
        conditions += "started < " + timeOf(bound.add(record::toMs(query.until)));
    switch (query.outcome) {
    case CallQuery::Outcome::Any:
        break;
    case CallQuery::Outcome::Answered:
        conditions += "answered";
        break;
    case CallQuery::Outcome::Missed:
        // A call that has not ended is open, not missed, and a blocked one is not missed either.
        // outcomeCounts() repeats this test, so both must change together or the filtered list and
        // the totals disagree.
        conditions += "(ended IS NOT NULL AND NOT answered AND NOT blocked)";
        break;
    case CallQuery::Outcome::Blocked:
        conditions += "blocked";
        break;
    case CallQuery::Outcome::Open:
        conditions += "ended IS NULL";
        break;
    }
    if (query.notReturned)
        conditions += "returned_at IS NULL";
    return " WHERE " + conditions.join(" AND ");
}

QString textAt(const PGresult* r, int row, int column)
{
    // libpq gives an empty string for NULL, so missing text and empty text read the same here.
    return QString::fromUtf8(PQgetvalue(r, row, column));
}

std::optional<std::int64_t> integerAt(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column))
        return std::nullopt;
    return QByteArray(PQgetvalue(r, row, column)).toLongLong();
}

bool flagAt(const PGresult* r, int row, int column)
{
    // Booleans arrive in text form as t or f. NULL is an empty string whose first character is the
    // terminator, so it reads as false.
    return PQgetvalue(r, row, column)[0] == 't';
}

QDateTime timeAt(const PGresult* r, int row, int column)
{
    return record::fromOptionalMs(integerAt(r, row, column));
}

// callAt() reads these by position, so a new column goes at the end here and gets the next index
// there; one inserted in the middle would shift the fields after it.
const QByteArray kCallColumns = "id, board, port, " + msOf("started") + ", " + msOf("ended") +
                                ", rings, number, reason, name, contact, signalling, " + msOf("answered_at") + ", " +
                                msOf("hung_up_at") + ", e164, national, kind, place, blocked, " + msOf("blocked_at") +
                                ", rule, rule_id, " + msOf("returned_at") + ", returned_by, line, dialled";

record::CallRow callAt(const PGresult* r, int i)
{
    record::CallRow row;
    row.id = integerAt(r, i, 0).value_or(0);
    row.boardId = textAt(r, i, 1);
    row.port = int(integerAt(r, i, 2).value_or(0));
    row.startUtc = timeAt(r, i, 3);
    row.endUtc = timeAt(r, i, 4);
    row.rings = int(integerAt(r, i, 5).value_or(0));
    row.number = textAt(r, i, 6);
    row.reason = textAt(r, i, 7);
    row.lineName = textAt(r, i, 8);
    row.contactName = textAt(r, i, 9);
    row.signalling = textAt(r, i, 10);
    row.answeredUtc = timeAt(r, i, 11);
    row.hungUpUtc = timeAt(r, i, 12);
    row.e164 = textAt(r, i, 13);
    row.national = textAt(r, i, 14);
    row.kind = numbers::kindFromWord(textAt(r, i, 15)).value_or(numbers::Kind::None);
    row.place = textAt(r, i, 16);
    row.blocked = flagAt(r, i, 17);
    row.blockedUtc = timeAt(r, i, 18);
    row.blockRule = textAt(r, i, 19);
    row.blockRuleId = integerAt(r, i, 20).value_or(0);
    row.returnedUtc = timeAt(r, i, 21);
    row.returnedBy = textAt(r, i, 22);
    row.line = textAt(r, i, 23);
    row.dialled = textAt(r, i, 24);
    return row;
}

// The event words this program knows: one a newer board sends is not ours to show, and is left
// out by the query itself so a page of them never stops a reader.
const QByteArray kKnownTypes = [] {
    QByteArrayList words;
    for (const record::EventType type : record::kEventTypes)
        words += record::eventTypeName(type).toUtf8();
    // Builds a PostgreSQL array literal such as {a,b}, passed as one text[] parameter. The words
    // are not quoted, so an event word must not contain a comma, brace or quote.
    return '{' + words.join(',') + '}';
}();

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Affected rows of a write.
int changed(const PGresult* r)
{
    return QByteArray(PQcmdTuples(const_cast<PGresult*>(r))).toInt();
}

}  // namespace

// pool_ is built from the members, since the parameters have been moved from by then. Members are
// initialised in declaration order, so connection_ and password_ must stay declared before pool_.
// The process's time zone goes to the pool so that report() groups by local hours and days.
CentralReader::CentralReader(QString connection, QString password, QString organisation, int connections)
    : connection_(std::move(connection)), password_(std::move(password)), organisation_(std::move(organisation)),
      pool_(connection_, password_, connections, "bina-reader", QTimeZone::systemTimeZoneId())
{}

bool CentralReader::open(QString* error)
{
    const ConnectionPool::Lease lease = pool_.lease();
    if (!lease)
        return fail(error, QStringLiteral("Banco central: ") + lease.error());
    QString why;
    if (!ensureCentralSchema(lease.get(), &why))
        return fail(error, QStringLiteral("Banco central: ") + why);
    return true;
}

// The lease lasts only for this call, while the result can outlive it, because a PGresult does not
// depend on its connection once made. An empty result means failure. error is written only then,
// so on success it keeps whatever the caller had in it.
PgResult CentralReader::run(const QByteArray& sql, const Parameters& parameters, QString* error) const
{
    const ConnectionPool::Lease lease = pool_.lease();
    QString why;
    PgResult result;
    if (!lease)
        why = lease.error();
    else
        result = query(lease.get(), sql.constData(), parameters, &why);
    if (!result && error)
        *error = QStringLiteral("Banco central: ") + why;
    return result;
}

void CentralReader::setLocalArea(const numbers::LocalArea& area)
{
    const std::lock_guard lock(areaMutex_);
    localArea_ = area;
}

numbers::LocalArea CentralReader::localArea() const
{
    const std::lock_guard lock(areaMutex_);
    return localArea_;
}

std::vector<QString> CentralReader::boards(QString* error) const
{
    std::vector<QString> out;
    // The collectors' list of boards: no walk over the calls.
    const PgResult r = run("SELECT board FROM boards WHERE organisation = $1 ORDER BY board",
                           {organisation_.toUtf8()}, error);
    // On failure r is empty and the loop is skipped, so the caller gets an empty list and must
    // look at error to tell that from no rows. The similar loops below work the same way.
    for (int i = 0; r && i < PQntuples(r.get()); ++i)
        out.push_back(textAt(r.get(), i, 0));
    return out;
}

std::vector<record::CallRow> CentralReader::findCalls(const CallQuery& query, QString* error) const
{
    Bound bound;
    // The id breaks ties between calls that started at the same instant. Without it PostgreSQL
    // could order them differently from one page to the next, repeating or skipping a call.
    QByteArray sql = "SELECT " + kCallColumns + " FROM calls" + whereClause(query, organisation_, bound) +
                     " ORDER BY started DESC, id DESC";
    // LIMIT NULL is no limit.
    sql += " LIMIT " + bound.add(query.limit > 0 ? std::optional(QByteArray::number(query.limit)) : std::nullopt,
                                 "::bigint");
    // A negative offset, which PostgreSQL would reject, becomes 0. With a limit of 50 and an
    // offset of 100 the page holds the 101st to 150th calls in the order above.
    sql += " OFFSET " + bound.add(std::int64_t{std::max(query.offset, 0)});
    std::vector<record::CallRow> rows;
    const PgResult r = run(sql, bound.values, error);
    for (int i = 0; r && i < PQntuples(r.get()); ++i)
        rows.push_back(callAt(r.get(), i));
    return rows;
}

std::int64_t CentralReader::countCalls(const CallQuery& query, QString* error) const
{
    Bound bound;
    // run() takes the parameters by reference, so it sees the values whereClause() adds even if
    // the bound.values argument is evaluated first.
    const PgResult r = run("SELECT count(*) FROM calls" + whereClause(query, organisation_, bound), bound.values, error);
    return r ? integerAt(r.get(), 0, 0).value_or(0) : 0;
}

std::optional<record::CallRow> CentralReader::call(std::int64_t id) const
{
    Bound bound;
    const QByteArray sql = "SELECT " + kCallColumns + " FROM calls WHERE organisation = " + bound.add(organisation_) +
                           " AND id = " + bound.add(id);
    QString error;
    const PgResult r = run(sql, bound.values, &error);
    if (!r || PQntuples(r.get()) == 0)
        return std::nullopt;
    return callAt(r.get(), 0);
}

// Row ids in the result are stream positions (seq), not events.id, so a reader continues by
// passing the last row's id as afterId: after rows 41 and 43 it passes 43, and gaps do not matter.
// The left join keeps an event whose call is not in calls, with callId 0 and no call start. A
// limit below 1 is raised to 1.
std::vector<record::EventRow> CentralReader::eventsAfter(std::int64_t afterId, int limit, QString* error) const
{
    Bound bound;
    const QByteArray sql =
        "SELECT s.seq, c.id, e.board, e.port, " + msOf("e.time") +
        ", e.type, e.rings, e.answered, e.number, e.reason, e.name, e.contact, e.signalling, " + msOf("c.started") +
        ", e.e164, e.national, e.kind, e.place, e.blocked, e.rule, e.rule_id, e.line, e.dialled FROM event_stream s"
        " JOIN events e ON e.organisation = s.organisation AND e.board = s.board AND e.origin = s.origin"
        " AND e.id = s.id"
        " LEFT JOIN calls c ON c.organisation = e.organisation AND c.board = e.board AND c.origin = e.origin"
        " AND c.call_id = e.call_id WHERE s.organisation = " +
        bound.add(organisation_) + " AND s.seq > " + bound.add(afterId) + " AND e.type = ANY(" +
        bound.add(std::optional(kKnownTypes), "::text[]") + ") ORDER BY s.seq LIMIT " +
        bound.add(std::int64_t{std::max(limit, 1)});
    std::vector<record::EventRow> rows;
    const PgResult r = run(sql, bound.values, error);
    for (int i = 0; r && i < PQntuples(r.get()); ++i) {
        const PGresult* p = r.get();
        const auto type = record::eventTypeFromName(textAt(p, i, 5));
        if (!type)
            continue;
        record::EventRow row;
        row.id = integerAt(p, i, 0).value_or(0);
        row.callId = integerAt(p, i, 1).value_or(0);
        row.boardId = textAt(p, i, 2);
        row.port = int(integerAt(p, i, 3).value_or(0));
        row.timeUtc = timeAt(p, i, 4);
        row.type = *type;
        row.rings = int(integerAt(p, i, 6).value_or(0));
        row.answered = flagAt(p, i, 7);
        row.number = textAt(p, i, 8);
        row.reason = textAt(p, i, 9);
        row.lineName = textAt(p, i, 10);
        row.contactName = textAt(p, i, 11);
        row.signalling = textAt(p, i, 12);
        row.callStartUtc = timeAt(p, i, 13);
        row.e164 = textAt(p, i, 14);
        row.national = textAt(p, i, 15);
        row.kind = numbers::kindFromWord(textAt(p, i, 16)).value_or(numbers::Kind::None);
        row.place = textAt(p, i, 17);
        row.blocked = flagAt(p, i, 18);
        row.rule = textAt(p, i, 19);
        row.ruleId = integerAt(p, i, 20).value_or(0);
        row.line = textAt(p, i, 21);
        row.dialled = textAt(p, i, 22);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives 0 both for an empty stream and for a failed query; a caller that must tell them apart uses
// latestEventId().
std::int64_t CentralReader::lastEventId() const
{
    QString error;
    return latestEventId(&error).value_or(0);
}

std::optional<std::int64_t> CentralReader::latestEventId(QString* error) const
{
    // max() over no rows is NULL, which coalesce makes 0, so an organisation with no events yet
    // gets a usable start for eventsAfter(). A failure gives an empty optional instead.
    const PgResult r = run("SELECT coalesce(max(seq), 0) FROM event_stream WHERE organisation = $1",
                           {organisation_.toUtf8()}, error);
    if (!r)
        return std::nullopt;
    return integerAt(r.get(), 0, 0).value_or(0);
}

// group is pasted into the SQL as it stands, so it must be an expression fixed in the code, never
// outside text. The result has the group in column 0 and its count in column 1, sorted by group.
PgResult CentralReader::countsBy(const char* group, const CallQuery& query, QString* error) const
{
    Bound bound;
    const QByteArray sql = QByteArrayLiteral("SELECT ") + group + " AS g, count(*) FROM calls" +
                           whereClause(query, organisation_, bound) + " GROUP BY g ORDER BY g";
    return run(sql, bound.values, error);
}

// One statement yields the five counts, so they describe the same moment. They can overlap: a call
// marked answered whose end is still NULL counts under both answered and inProgress, so the parts
// need not add up to total.
record::OutcomeCounts CentralReader::outcomeCounts(const CallQuery& query, QString* error) const
{
    Bound bound;
    // CallRow::answered(), missed() and blocked in SQL.
    const QByteArray sql = "SELECT count(*), count(*) FILTER (WHERE answered),"
                           " count(*) FILTER (WHERE ended IS NOT NULL AND NOT answered AND NOT blocked),"
                           " count(*) FILTER (WHERE ended IS NULL), count(*) FILTER (WHERE blocked) FROM calls" +
                           whereClause(query, organisation_, bound);
    record::OutcomeCounts counts;
    const PgResult r = run(sql, bound.values, error);
    if (!r)
        return counts;
    counts.total = integerAt(r.get(), 0, 0).value_or(0);
    counts.answered = integerAt(r.get(), 0, 1).value_or(0);
    counts.missed = integerAt(r.get(), 0, 2).value_or(0);
    counts.inProgress = integerAt(r.get(), 0, 3).value_or(0);
    counts.blocked = integerAt(r.get(), 0, 4).value_or(0);
    return counts;
}

// The largest groups come first, with kind as the tie-breaker. Unlike in the row readers, a word
// that is not recognised counts as Unknown here, not None.
std::vector<std::pair<numbers::Kind, std::int64_t>> CentralReader::callsPerKind(const CallQuery& query,
                                                                                QString* error) const
{
    Bound bound;
    const QByteArray sql = "SELECT kind, count(*) AS n FROM calls" + whereClause(query, organisation_, bound) +
                           " GROUP BY kind ORDER BY n DESC, kind";
    std::vector<std::pair<numbers::Kind, std::int64_t>> counts;
    const PgResult r = run(sql, bound.values, error);
    for (int i = 0; r && i < PQntuples(r.get()); ++i)
        counts.emplace_back(numbers::kindFromWord(textAt(r.get(), i, 0)).value_or(numbers::Kind::Unknown),
                            integerAt(r.get(), i, 1).value_or(0));
    return counts;
}

// Each part is a statement of its own over the same query. One that fails leaves its part empty
// and the others still run, so a report can be partly filled while error holds the text of the
// last failure.
record::CallReport CentralReader::report(const CallQuery& query, QString* error) const
{
    record::CallReport report;
    const record::OutcomeCounts outcomes = outcomeCounts(query, error);
    report.total = outcomes.total;
    report.answered = outcomes.answered;
    report.missed = outcomes.missed;
    // Hours and days in the session's time zone, which the pool set to this process's.
    if (const PgResult r = countsBy("extract(hour FROM started)::integer", query, error))
        for (int i = 0; i < PQntuples(r.get()); ++i)
            if (const auto hour = integerAt(r.get(), i, 0))
                report.perHour.emplace_back(int(*hour), integerAt(r.get(), i, 1).value_or(0));
    // Year-month-day text sorts by date, so ordering by the group gives the days in sequence.
    // Calls without a start time are left out here and from the hours, though the total includes
    // them.
    if (const PgResult r = countsBy("to_char(started, 'YYYY-MM-DD')", query, error))
        for (int i = 0; i < PQntuples(r.get()); ++i)
            if (!PQgetisnull(r.get(), i, 0))
                report.perDay.emplace_back(textAt(r.get(), i, 0), integerAt(r.get(), i, 1).value_or(0));
    // Port 0 is a gateway's line, counted by its label.
    const auto perPort = [&](const CallQuery& selected) {
        std::vector<std::pair<int, std::int64_t>> counts;
        if (const PgResult r = countsBy("port", selected, error))
            for (int i = 0; i < PQntuples(r.get()); ++i)
                if (const int port = int(integerAt(r.get(), i, 0).value_or(0)); port > 0)
                    counts.emplace_back(port, integerAt(r.get(), i, 1).value_or(0));
        return counts;
    };
    report.perPort = perPort(query);
    // The split into answered and missed is made only when no outcome was chosen: replacing a
    // chosen one would bring in calls the query excludes. With Answered chosen, perPort already
    // holds the answered counts.
    if (query.outcome == CallQuery::Outcome::Any) {
        CallQuery answered = query;
        answered.outcome = CallQuery::Outcome::Answered;
        report.perPortAnswered = perPort(answered);
        CallQuery missed = query;
        missed.outcome = CallQuery::Outcome::Missed;
        report.perPortMissed = perPort(missed);
    }
    const auto perLine = [&](const CallQuery& selected) {
        std::vector<std::pair<QString, std::int64_t>> counts;
        if (const PgResult r = countsBy("line", selected, error))
            for (int i = 0; i < PQntuples(r.get()); ++i)
                if (const QString line = textAt(r.get(), i, 0); !line.isEmpty())
                    counts.emplace_back(line, integerAt(r.get(), i, 1).value_or(0));
        return counts;
    };
    if (!query.port) {
        report.perLine = perLine(query);
        if (query.outcome == CallQuery::Outcome::Any) {
            CallQuery answered = query;
            answered.outcome = CallQuery::Outcome::Answered;
            report.perLineAnswered = perLine(answered);
            CallQuery missed = query;
            missed.outcome = CallQuery::Outcome::Missed;
            report.perLineMissed = perLine(missed);
        }
    }
    if (const PgResult r = countsBy("board", query, error))
        for (int i = 0; i < PQntuples(r.get()); ++i)
            report.perBoard.emplace_back(textAt(r.get(), i, 0), integerAt(r.get(), i, 1).value_or(0));
    // Each caller's spelling and name from their latest call among those the query selects.
    Bound bound;
    // The clause is built once and used in two places of the statement; its placeholders simply
    // repeat there, and each value is bound once.
    const QByteArray where = whereClause(query, organisation_, bound);
    // The first part ranks callers by number of calls, the latest call deciding ties, and the
    // lateral subquery then fetches the newest row of each of those ten at most. Empty keys are
    // left out, as they would count unrelated callers without a number as one. The final ORDER BY
    // repeats the ranking because a join does not promise to keep it.
    const QByteArray sql = "WITH top AS (SELECT number_key, count(*) AS n, max(started) AS latest FROM calls" + where +
                           " AND number_key <> '' GROUP BY number_key ORDER BY n DESC, latest DESC NULLS LAST LIMIT 10)"
                           " SELECT l.number, CASE WHEN l.contact <> '' THEN l.contact ELSE l.name END, top.n FROM top"
                           " CROSS JOIN LATERAL (SELECT number, contact, name FROM calls" +
                           where + " AND number_key = top.number_key ORDER BY started DESC NULLS LAST, id DESC LIMIT 1) l"
                                   " ORDER BY top.n DESC, top.latest DESC NULLS LAST";
    if (const PgResult r = run(sql, bound.values, error))
        for (int i = 0; i < PQntuples(r.get()); ++i)
            report.topCallers.push_back(
                {textAt(r.get(), i, 0), textAt(r.get(), i, 1), integerAt(r.get(), i, 2).value_or(0)});
    return report;
}

bool CentralReader::markReturned(std::int64_t callId, const QString& user, QString* error)
{
    const std::optional<record::CallRow> row = call(callId);
    if (!row)
        return fail(error, QStringLiteral("chamada %1 não encontrada").arg(callId));
    if (!row->missed())
        return fail(error, QStringLiteral("a chamada %1 não é uma chamada perdida").arg(callId));
    Bound bound;
    // The last condition keeps the first marking: a second one matches no row, changes neither
    // time nor user, and still returns true because the statement itself succeeded.
    const QByteArray sql = "UPDATE calls SET returned_at = now(), returned_by = " + bound.add(user) +
                           " WHERE organisation = " + bound.add(organisation_) + " AND id = " + bound.add(callId) +
                           " AND returned_at IS NULL";
    return bool(run(sql, bound.values, error));
}

// --- Contacts and rules: the organisation's, which the collectors send to every board ---

template <typename Work>
bool CentralReader::withBook(bool inTransaction, QString* error, Work work) const
{
    const ConnectionPool::Lease lease = pool_.lease();
    if (!lease)
        return fail(error, QStringLiteral("Banco central: ") + lease.error());
    CentralBook book(lease.get(), organisation_);
    Transaction transaction(lease.get());
    QString why;
    // The chain stops at the first failure: work runs only once a wanted transaction has begun,
    // and a commit is tried only if work returned true. Without inTransaction both ends are
    // skipped.
    bool done = (!inTransaction || transaction.begin(&why)) && work(book, lease.get(), why) &&
                (!inTransaction || transaction.commit(&why));
    // Unlike in run(), error is rewritten on success too, which clears older text. It can be empty
    // beside a false return when work gave no reason.
    if (error)
        *error = why.isEmpty() ? QString() : QStringLiteral("Banco central: ") + why;
    return done;
}

std::vector<record::Contact> CentralReader::contacts(QString* error) const
{
    std::vector<record::Contact> all;
    withBook(false, error, [&](CentralBook& book, pg_conn*, QString& why) {
        auto found = book.contacts(&why);
        if (found)
            all = std::move(*found);
        return bool(found);
    });
    return all;
}

bool CentralReader::setContact(const QString& number, const QString& name, QString* error)
{
    if (numbers::digitsOnly(number).isEmpty())
        return fail(error, record::noDigitsRefusal(number));
    return withBook(false, error,
                    [&](CentralBook& book, pg_conn*, QString& why) { return book.setContact(number, name, &why); });
}

bool CentralReader::removeContact(const QString& number, QString* error)
{
    if (numbers::digitsOnly(number).isEmpty())
        return fail(error, record::noDigitsRefusal(number));
    return withBook(false, error,
                    [&](CentralBook& book, pg_conn*, QString& why) { return book.removeContact(number, &why); });
}

bool CentralReader::importContacts(const std::vector<record::Contact>& contacts, QString* error)
{
    // The whole list is checked before the transaction begins, so one number without digits
    // refuses the import without touching the database.
    for (const record::Contact& contact : contacts) {
        if (numbers::digitsOnly(contact.number).isEmpty())
            return fail(error, record::noDigitsRefusal(contact.number));
    }
    // One transaction for the whole list: if the third of five contacts fails, the lambda returns
    // false, no commit follows and the first two are not kept either.
    return withBook(true, error, [&](CentralBook& book, pg_conn*, QString& why) {
        for (const record::Contact& contact : contacts) {
            if (!book.setContact(contact.number, contact.name, &why))
                return false;
        }
        return true;
    });
}

std::vector<record::CallRule> CentralReader::rules(std::optional<record::RuleList> list, QString* error) const
{
    std::vector<record::CallRule> all;
    withBook(false, error, [&](CentralBook& book, pg_conn*, QString& why) {
        auto found = book.rules(&why);
        if (!found)
            return false;
        for (record::CallRule& rule : *found) {
            if (!list || rule.list == *list)
                all.push_back(std::move(rule));
        }
        return true;
    });
    return all;
}

std::optional<std::int64_t> CentralReader::addRule(const record::CallRule& rule, QString* error)
{
    std::optional<std::int64_t> id;
    withBook(false, error, [&](CentralBook& book, pg_conn*, QString& why) {
        id = book.addRule(rule, &why);
        return bool(id);
    });
    return id;
}

bool CentralReader::removeRule(std::int64_t id, QString* error)
{
    return withBook(false, error, [&](CentralBook& book, pg_conn*, QString& why) { return book.removeRule(id, &why); });
}

bool CentralReader::importRules(const std::vector<record::CallRule>& rules, QString* error)
{
    // All rules or none, as with importContacts().
    return withBook(true, error, [&](CentralBook& book, pg_conn*, QString& why) {
        for (const record::CallRule& rule : rules) {
            if (!book.addRule(rule, &why))
                return false;
        }
        return true;
    });
}

// Returns how many rules were deleted, 0 when none matched and -1 when the connection or the
// statement failed. Only the target and key of like are compared; its other fields are ignored.
int CentralReader::removeRules(record::RuleList list, const record::CallRule& like, QString* error)
{
    int removed = -1;
    withBook(false, error, [&](CentralBook&, pg_conn* pg, QString& why) {
        const PgResult r = query(pg, "DELETE FROM rules WHERE organisation = $1 AND list = $2 AND target = $3"
                                     " AND match_key = $4",
                                 {organisation_.toUtf8(), record::ruleListWord(list).toUtf8(),
                                  record::ruleTargetWord(like.target).toUtf8(), like.key.toUtf8()},
                                 &why);
        if (r)
            removed = changed(r.get());
        return bool(r);
    });
    return removed;
}

// --- Users of the panel ---

CentralReader::Password CentralReader::storedUser(const QString& name) const
{
    QString error;
    const PgResult r = run("SELECT name, role, " + msOf("created") +
                               ", password_hash FROM users WHERE organisation = $1 AND name = $2",
                           {organisation_.toUtf8(), name.toUtf8()}, &error);
    // A failed query is logged and then looks like an unknown user, so checkPassword() and user()
    // give an empty answer in both cases.
    if (!r) {
        qWarning("%s", qUtf8Printable(error));
        return {};
    }
    if (PQntuples(r.get()) == 0)
        return {};
    return {record::User{textAt(r.get(), 0, 0), textAt(r.get(), 0, 1), timeAt(r.get(), 0, 2)},
            QByteArray(PQgetvalue(r.get(), 0, 3))};
}

std::optional<record::User> CentralReader::checkPassword(const QString& name, const QByteArray& password) const
{
    const Password stored = storedUser(name);
    // Outside any connection: the hash takes a while and the pool need not wait for it.
    if (!stored.user || !record::passwordMatches(stored.hash, password))
        return std::nullopt;
    return stored.user;
}

std::optional<record::User> CentralReader::user(const QString& name) const
{
    return storedUser(name).user;
}

std::vector<record::User> CentralReader::users(QString* error) const
{
    std::vector<record::User> all;
    const PgResult r =
        run("SELECT name, role, " + msOf("created") + " FROM users WHERE organisation = $1 ORDER BY name",
            {organisation_.toUtf8()}, error);
    for (int i = 0; r && i < PQntuples(r.get()); ++i)
        all.push_back(record::User{textAt(r.get(), i, 0), textAt(r.get(), i, 1), timeAt(r.get(), i, 2)});
    return all;
}

bool CentralReader::setUser(const QString& name, const QString& role, const QByteArray& password, QString* error)
{
    if (const QString refusal = record::userRefusal(name, role, password); !refusal.isEmpty())
        return fail(error, refusal);
    const std::optional<QByteArray> hash = record::hashPassword(password);
    if (!hash)
        return fail(error, record::passwordHashFailure());
    // The same call creates and changes a user: on an existing name it replaces role and hash and
    // leaves created as it was.
    return bool(run("INSERT INTO users (organisation, name, role, password_hash) VALUES ($1, $2, $3, $4)"
                    " ON CONFLICT (organisation, name) DO UPDATE SET role = excluded.role,"
                    " password_hash = excluded.password_hash",
                    {organisation_.toUtf8(), name.toUtf8(), role.toUtf8(), *hash}, error));
}

bool CentralReader::removeUser(const QString& name, QString* error)
{
    const PgResult r = run("DELETE FROM users WHERE organisation = $1 AND name = $2",
                           {organisation_.toUtf8(), name.toUtf8()}, error);
    // With no row deleted the return is false, and the cleared error tells the caller that the
    // user did not exist, not that the database failed.
    if (r && changed(r.get()) == 0 && error)
        error->clear();
    return r && changed(r.get()) > 0;
}

}  // namespace bina::collector
