#include "collector/central_store.h"

#include "collector/central_schema.h"
#include "collector/pg_connection.h"
#include "collector/pg_result.h"

#include <libpq-fe.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace bina::collector {

namespace {

QByteArray text(const QString& value)
{
    return value.toUtf8();
}

QByteArray number(std::int64_t value)
{
    return QByteArray::number(qint64(value));
}

QByteArray flag(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// The event once: a repeat is not new and changes nothing.
constexpr const char* kInsertEvent = R"sql(
INSERT INTO events (organisation, board, origin, id, port, call_id, type, time, rings, number, e164, national, kind,
                    place, reason, name, contact, signalling, answered, missed, blocked, rule, rule_id, payload, line,
                    dialled)
VALUES ($1, $2, $3, $4::bigint, $5::integer, $6::bigint, $7, $8::timestamptz, $9::integer, $10, $11, $12, $13, $14,
        $15, $16, $17, $18, $19::boolean, $20::boolean, $21::boolean, $22, $23::bigint, $24::jsonb, $25, $26)
ON CONFLICT DO NOTHING
RETURNING 1
)sql";

// A new event's call brought up to date. A call's facts come from whichever of its events
// carries them.
constexpr const char* kUpdateCall = R"sql(
INSERT INTO calls AS c (organisation, board, origin, call_id, port, started, ended, number, e164, national, kind,
                        place, reason, name, contact, signalling, rings, answered, missed, blocked, line, dialled,
                        answered_at, hung_up_at, blocked_at, rule, rule_id)
VALUES ($1, $2, $3, $4::bigint, $5::integer, $6::timestamptz, CASE WHEN $7 = 'end' THEN $6::timestamptz END, $8, $9,
        $10, $11, $12, $13, $14, $15, $16, $17::integer, $18::boolean, $19::boolean, $20::boolean, $21, $22,
        CASE WHEN $7 = 'answer' THEN $6::timestamptz END, CASE WHEN $7 = 'hangup' THEN $6::timestamptz END,
        CASE WHEN $7 = 'blocked' THEN $6::timestamptz END, CASE WHEN $20::boolean THEN $23 ELSE '' END,
        CASE WHEN $20::boolean THEN $24::bigint END)
ON CONFLICT (organisation, board, origin, call_id) DO UPDATE SET
    started = LEAST(c.started, excluded.started),
    ended = GREATEST(c.ended, excluded.ended),
    number = COALESCE(NULLIF(excluded.number, ''), c.number),
    e164 = COALESCE(NULLIF(excluded.e164, ''), c.e164),
    national = COALESCE(NULLIF(excluded.national, ''), c.national),
    kind = CASE WHEN excluded.number <> '' THEN excluded.kind ELSE c.kind END,
    place = COALESCE(NULLIF(excluded.place, ''), c.place),
    reason = COALESCE(NULLIF(excluded.reason, ''), c.reason),
    name = COALESCE(NULLIF(excluded.name, ''), c.name),
    contact = COALESCE(NULLIF(excluded.contact, ''), c.contact),
    signalling = COALESCE(NULLIF(excluded.signalling, ''), c.signalling),
    rings = GREATEST(c.rings, excluded.rings),
    answered = c.answered OR excluded.answered,
    missed = (c.missed OR excluded.missed) AND NOT (c.answered OR excluded.answered),
    blocked = c.blocked OR excluded.blocked,
    dialled = COALESCE(NULLIF(excluded.dialled, ''), c.dialled),
    answered_at = LEAST(c.answered_at, excluded.answered_at),
    hung_up_at = LEAST(c.hung_up_at, excluded.hung_up_at),
    blocked_at = LEAST(c.blocked_at, excluded.blocked_at),
    rule = COALESCE(NULLIF(excluded.rule, ''), c.rule),
    rule_id = COALESCE(excluded.rule_id, c.rule_id)
)sql";

// The board's mark moves over every stored event that follows it without a hole (ids above the
// mark minus their rank equal the mark while they run on), and over a page read back whole.
// Ports' and lines' events share the board's ids: the run is over both. Whether any event lies
// above the new mark is told by the board's newest id, one probe of the index (an EXISTS that
// finds none was planned as a walk over every event).
constexpr const char* kAddBoard =
    "INSERT INTO boards (organisation, board) VALUES ($1, $2) ON CONFLICT (organisation, board) DO NOTHING";
constexpr const char* kAdvance = R"sql(
WITH m AS (
    SELECT CASE WHEN $4::bigint <= complete_through THEN GREATEST(complete_through, $3::bigint)
                ELSE complete_through END AS through
    FROM boards WHERE organisation = $1 AND board = $2
), run AS (
    SELECT m.through, (SELECT max(id) FROM (
        SELECT id, id - row_number() OVER (ORDER BY id) AS step FROM events
        WHERE organisation = $1 AND board = $2 AND id > m.through) s
        WHERE step = m.through) AS last FROM m
)
UPDATE boards SET complete_through = GREATEST(run.through, COALESCE(run.last, 0))
FROM run WHERE organisation = $1 AND board = $2
RETURNING boards.complete_through,
    COALESCE((SELECT max(e.id) FROM events e WHERE e.organisation = $1 AND e.board = $2) >
             GREATEST(run.through, COALESCE(run.last, 0)), false)
)sql";

constexpr const char* kInsertEventName = "bina_insert_event";
constexpr const char* kUpdateCallName = "bina_update_call";
constexpr const char* kAddBoardName = "bina_add_board";
constexpr const char* kAdvanceName = "bina_advance";

// A PostgreSQL array of text, each element quoted: a board's name is the boards' to choose.
QByteArray arrayLiteral(const QStringList& values)
{
    QByteArrayList quoted;
    for (const QString& value : values) {
        QByteArray v = value.toUtf8();
        v.replace('\\', "\\\\").replace('"', "\\\"");
        quoted += '"' + v + '"';
    }
    return '{' + quoted.join(',') + '}';
}

std::optional<QByteArray> timeOf(const EventRow& r)
{
    return r.timeUtc.isEmpty() ? std::nullopt : std::optional<QByteArray>(text(r.timeUtc));
}

}  // namespace

CentralStore::CentralStore(QString connection, QString password, QString organisation)
    : connection_(std::move(connection)), password_(std::move(password)), organisation_(std::move(organisation))
{}

CentralStore::~CentralStore()
{
    close();
}

bool CentralStore::open(QString* error)
{
    close();
    pg_ = connectDatabase(connection_, password_, "bina-collector", error);
    if (!pg_)
        return false;
    if (!ensureCentralSchema(pg_, error) || !prepare(pg_, kInsertEventName, kInsertEvent, error) ||
        !prepare(pg_, kUpdateCallName, kUpdateCall, error) || !prepare(pg_, kAddBoardName, kAddBoard, error) ||
        !prepare(pg_, kAdvanceName, kAdvance, error) || !exec(pg_, "LISTEN bina_central", error)) {
        close();
        return false;
    }
    return true;
}

bool CentralStore::centralChanged(QString* error)
{
    if (!pg_)
        return false;
    if (!PQconsumeInput(pg_)) {
        *error = QString::fromUtf8(PQerrorMessage(pg_)).simplified();
        return false;
    }
    bool changed = false;
    const QByteArray mine = organisation_.toUtf8();
    while (PGnotify* notice = PQnotifies(pg_)) {
        changed = changed || mine == notice->extra;
        PQfreemem(notice);
    }
    return changed;
}

bool CentralStore::isOpen() const
{
    return pg_ && PQstatus(pg_) == CONNECTION_OK;
}

void CentralStore::close()
{
    if (pg_)
        PQfinish(pg_);
    pg_ = nullptr;
}

Parameters CentralStore::eventParameters(const EventRow& r) const
{
    return {text(organisation_), text(r.board), text(originWord(r.origin)), number(r.id), number(r.port),
            number(r.callId), text(r.type), timeOf(r), number(r.rings), text(r.number), text(r.e164), text(r.national),
            text(r.kind), text(r.place), text(r.reason), text(r.name), text(r.contact), text(r.signalling),
            flag(r.answered), flag(r.missed), flag(r.blocked), text(r.rule),
            r.ruleId > 0 ? std::optional<QByteArray>(number(r.ruleId)) : std::nullopt, r.payload, text(r.line),
            text(r.dialled)};
}

Parameters CentralStore::callParameters(const EventRow& r) const
{
    return {text(organisation_), text(r.board), text(originWord(r.origin)), number(r.callId), number(r.port),
            timeOf(r), text(r.type), text(r.number), text(r.e164), text(r.national), text(r.kind), text(r.place),
            text(r.reason), text(r.name), text(r.contact), text(r.signalling), number(r.rings), flag(r.answered),
            flag(r.missed), flag(r.blocked), text(r.line), text(r.dialled), text(r.rule),
            r.ruleId > 0 ? std::optional<QByteArray>(number(r.ruleId)) : std::nullopt};
}

std::optional<BoardMarks> CentralStore::store(const std::vector<EventRow>& rows,
                                              const std::map<QString, Covered>& covered, QString* error)
{
    if (!isOpen()) {
        *error = QStringLiteral("sem conexão");
        return std::nullopt;
    }
    std::optional<BoardMarks> marks = storeAll(rows, covered, error);
    // A pipeline left half read leaves the connection unusable: it is opened again.
    if (!marks && PQpipelineStatus(pg_) != PQ_PIPELINE_OFF)
        close();
    return marks;
}

bool CentralStore::addToStream(const std::vector<const EventRow*>& events, const std::vector<PgResult>& inserted,
                               QString* error)
{
    QStringList boards, origins, ids;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (PQntuples(inserted[i].get()) == 1) {
            boards += events[i]->board;
            origins += originWord(events[i]->origin);
            ids += QString::number(events[i]->id);
        }
    }
    if (ids.isEmpty())
        return true;
    // Last in the transaction, so holding it waits for nothing but the commit: positions follow
    // the order of the commits.
    return exec(pg_, "SELECT pg_advisory_xact_lock(4242420031)", error) &&
           query(pg_,
                 "INSERT INTO event_stream (organisation, board, origin, id) SELECT $1, b, o, i"
                 " FROM unnest($2::text[], $3::text[], $4::bigint[]) WITH ORDINALITY AS n(b, o, i, k) ORDER BY k",
                 {text(organisation_), arrayLiteral(boards), arrayLiteral(origins), arrayLiteral(ids)}, error);
}

std::optional<BoardMarks> CentralStore::storeAll(const std::vector<EventRow>& rows,
                                                 const std::map<QString, Covered>& covered, QString* error)
{
    // Collectors storing some of the same events and calls at once must not deadlock: each
    // transaction takes its locks in one order, the events by key, then their calls by key, then
    // the boards by name.
    std::vector<const EventRow*> events;
    events.reserve(rows.size());
    for (const EventRow& row : rows)
        events.push_back(&row);
    std::sort(events.begin(), events.end(), [](const EventRow* a, const EventRow* b) {
        return std::tie(a->board, a->origin, a->id) < std::tie(b->board, b->origin, b->id);
    });
    Transaction transaction(pg_);
    if (!transaction.begin(error))
        return std::nullopt;
    std::vector<Parameters> each;
    each.reserve(events.size());
    for (const EventRow* row : events)
        each.push_back(eventParameters(*row));
    const std::optional<std::vector<PgResult>> inserted = queryEach(pg_, kInsertEventName, each, error);
    if (!inserted)
        return std::nullopt;
    std::vector<const EventRow*> calls;
    std::set<QString> boards;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (PQntuples((*inserted)[i].get()) == 1 && events[i]->callId > 0)
            calls.push_back(events[i]);
        boards.insert(events[i]->board);
    }
    // Each call brought up to date in the order of its events.
    std::stable_sort(calls.begin(), calls.end(), [](const EventRow* a, const EventRow* b) {
        return std::tie(a->board, a->origin, a->callId, a->id) < std::tie(b->board, b->origin, b->callId, b->id);
    });
    each.clear();
    for (const EventRow* row : calls)
        each.push_back(callParameters(*row));
    if (!queryEach(pg_, kUpdateCallName, each, error))
        return std::nullopt;
    for (const auto& [board, page] : covered)
        boards.insert(board);
    std::vector<Parameters> added, advanced;
    for (const QString& board : boards) {
        const auto page = covered.find(board);
        const Covered c = page == covered.end() ? Covered{} : page->second;
        added.push_back({text(organisation_), text(board)});
        advanced.push_back({text(organisation_), text(board), number(c.through), number(c.after)});
    }
    // The mark's walk over the events above it is planned for each board as it stands: a plan
    // cached while the table was small scans every event of the board once it is large.
    if (!queryEach(pg_, kAddBoardName, added, error) ||
        !exec(pg_, "SET LOCAL plan_cache_mode = force_custom_plan", error))
        return std::nullopt;
    const std::optional<std::vector<PgResult>> moved = queryEach(pg_, kAdvanceName, advanced, error);
    if (!moved)
        return std::nullopt;
    BoardMarks marks;
    std::size_t i = 0;
    for (const QString& board : boards) {
        const PGresult* r = (*moved)[i++].get();
        if (PQntuples(r) != 1) {
            *error = QStringLiteral("placa %1 sem marca no banco").arg(board);
            return std::nullopt;
        }
        marks[board] = {QByteArray(PQgetvalue(r, 0, 0)).toLongLong(), PQgetvalue(r, 0, 1)[0] == 't'};
    }
    if (!addToStream(events, *inserted, error))
        return std::nullopt;
    // Wakes the call panels' live streams (delivered at the commit).
    if (!query(pg_, "SELECT pg_notify('bina_events', $1)", {text(organisation_)}, error))
        return std::nullopt;
    if (!transaction.commit(error))
        return std::nullopt;
    return marks;
}

std::optional<BoardMarks> CentralStore::marks(QString* error)
{
    if (!isOpen()) {
        *error = QStringLiteral("sem conexão");
        return std::nullopt;
    }
    PgResult result = query(pg_,
                            "SELECT b.board, b.complete_through, COALESCE((SELECT max(e.id) FROM events e WHERE "
                            "e.organisation = b.organisation AND e.board = b.board) > b.complete_through, false) "
                            "FROM boards b WHERE b.organisation = $1",
                            {text(organisation_)}, error);
    if (!result)
        return std::nullopt;
    BoardMarks marks;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        marks[QString::fromUtf8(PQgetvalue(result.get(), i, 0))] = {
            QByteArray(PQgetvalue(result.get(), i, 1)).toLongLong(), PQgetvalue(result.get(), i, 2)[0] == 't'};
    return marks;
}

}  // namespace bina::collector
