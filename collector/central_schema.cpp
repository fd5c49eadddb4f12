#include "collector/central_schema.h"

#include "collector/pg_result.h"

#include <libpq-fe.h>

#include <iterator>

namespace bina::collector {

namespace {

// Step N takes the schema from version N to N + 1. Calls and events keep the board's record's
// ideas (the number facts as the board worked them out), for every board of an organisation.
const char* const kSteps[] = {
    R"sql(
CREATE TABLE boards (
    organisation text NOT NULL,
    board text NOT NULL,
    -- Every event of the board up to this id is stored: gaps are filled from here.
    complete_through bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (organisation, board)
);
CREATE TABLE events (
    organisation text NOT NULL,
    board text NOT NULL,
    origin text NOT NULL CHECK (origin IN ('port', 'line')),
    id bigint NOT NULL,
    port integer NOT NULL,
    call_id bigint NOT NULL,
    type text NOT NULL,
    time timestamptz,
    rings integer NOT NULL,
    number text NOT NULL,
    e164 text NOT NULL,
    national text NOT NULL,
    kind text NOT NULL,
    place text NOT NULL,
    reason text NOT NULL,
    name text NOT NULL,
    contact text NOT NULL,
    signalling text NOT NULL,
    answered boolean NOT NULL,
    missed boolean NOT NULL,
    blocked boolean NOT NULL,
    rule text NOT NULL,
    rule_id bigint,
    payload jsonb NOT NULL,
    received timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (organisation, board, origin, id)
);
CREATE INDEX events_time ON events (organisation, time);
CREATE TABLE calls (
    organisation text NOT NULL,
    board text NOT NULL,
    origin text NOT NULL,
    call_id bigint NOT NULL,
    port integer NOT NULL,
    started timestamptz,
    ended timestamptz,
    number text NOT NULL,
    e164 text NOT NULL,
    national text NOT NULL,
    kind text NOT NULL,
    place text NOT NULL,
    reason text NOT NULL,
    name text NOT NULL,
    contact text NOT NULL,
    signalling text NOT NULL,
    rings integer NOT NULL,
    answered boolean NOT NULL,
    missed boolean NOT NULL,
    blocked boolean NOT NULL,
    PRIMARY KEY (organisation, board, origin, call_id)
);
CREATE INDEX calls_started ON calls (organisation, started);
CREATE INDEX calls_e164 ON calls (organisation, e164);
CREATE INDEX calls_national ON calls (organisation, national);
)sql",
};

}  // namespace

int centralSchemaVersion()
{
    return static_cast<int>(std::size(kSteps));
}

bool ensureCentralSchema(pg_conn* connection, QString* error)
{
    Transaction transaction(connection);
    if (!transaction.begin(error))
        return false;
    // Two collectors starting at once must not both create the tables.
    if (!exec(connection, "SELECT pg_advisory_xact_lock(4242420030)", error) ||
        !exec(connection, "CREATE TABLE IF NOT EXISTS collector_schema (version integer NOT NULL)", error))
        return false;
    PgResult current = query(connection, "SELECT version FROM collector_schema", {}, error);
    if (!current)
        return false;
    int version = 0;
    if (PQntuples(current.get()) == 0) {
        if (!exec(connection, "INSERT INTO collector_schema (version) VALUES (0)", error))
            return false;
    } else {
        version = QByteArray(PQgetvalue(current.get(), 0, 0)).toInt();
    }
    if (version > centralSchemaVersion()) {
        *error = QStringLiteral("o banco central tem o esquema %1, mais novo que o deste coletor (%2): atualize o "
                                "bina-collector")
                     .arg(version)
                     .arg(centralSchemaVersion());
        return false;
    }
    for (; version < centralSchemaVersion(); ++version) {
        if (!exec(connection, kSteps[version], error))
            return false;
    }
    if (!query(connection, "UPDATE collector_schema SET version = $1::integer",
               {QByteArray::number(centralSchemaVersion())}, error))
        return false;
    return transaction.commit(error);
}

}  // namespace bina::collector
