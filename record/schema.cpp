#include "record/schema.h"

#include "record/number_function.h"
#include "record/sqlite_connection.h"

#include <sqlite3.h>

#include <array>

namespace bina::record {

namespace {

// Times are milliseconds since 1970 UTC. Text is stored as the line sent it (after the board's
// printable-text rules); `digits` is the number's digits alone, for lookups by any spelling.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE calls(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    board_id TEXT NOT NULL,
    port INTEGER NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER,
    rings INTEGER NOT NULL DEFAULT 0,
    number TEXT NOT NULL DEFAULT '',
    digits TEXT NOT NULL DEFAULT '',
    reason TEXT NOT NULL DEFAULT '',
    line_name TEXT NOT NULL DEFAULT '',
    signalling TEXT NOT NULL DEFAULT '',
    answered_ms INTEGER,
    hung_up_ms INTEGER);
CREATE INDEX calls_by_start ON calls(start_ms);
CREATE INDEX calls_by_digits ON calls(digits, start_ms);
CREATE INDEX calls_by_port ON calls(port, start_ms);
CREATE TABLE events(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    call_id INTEGER NOT NULL REFERENCES calls(id) ON DELETE CASCADE,
    time_ms INTEGER NOT NULL,
    type INTEGER NOT NULL,
    rings INTEGER NOT NULL,
    answered INTEGER NOT NULL DEFAULT 0,
    number TEXT,
    reason TEXT,
    line_name TEXT,
    signalling TEXT);
CREATE INDEX events_by_call ON events(call_id);
CREATE TABLE cursors(
    consumer TEXT PRIMARY KEY,
    event_id INTEGER NOT NULL) WITHOUT ROWID;
)sql";

// Contacts, and the contact's name beside the line's in calls and caller-ID events.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE calls ADD COLUMN contact_name TEXT NOT NULL DEFAULT '';
ALTER TABLE events ADD COLUMN contact_name TEXT;
CREATE TABLE contacts(
    digits TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    name TEXT NOT NULL) WITHOUT ROWID;
)sql";

// Numbers as people read them, and matched by what every spelling shares: `number_key` is the
// E.164 form, or the digits alone for a number not placed (what `digits` was). Calls, contacts
// and caller IDs already there are parsed once here.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE calls RENAME COLUMN digits TO number_key;
ALTER TABLE calls ADD COLUMN e164 TEXT NOT NULL DEFAULT '';
ALTER TABLE calls ADD COLUMN national TEXT NOT NULL DEFAULT '';
ALTER TABLE calls ADD COLUMN kind TEXT NOT NULL DEFAULT '';
ALTER TABLE calls ADD COLUMN place TEXT NOT NULL DEFAULT '';
UPDATE calls SET number_key = bina_number(number, 'key'), e164 = bina_number(number, 'e164'),
    national = bina_number(number, 'national'), kind = bina_number(number, 'kind'),
    place = bina_number(number, 'place') WHERE number != '';
ALTER TABLE events ADD COLUMN e164 TEXT;
ALTER TABLE events ADD COLUMN national TEXT;
ALTER TABLE events ADD COLUMN kind TEXT;
ALTER TABLE events ADD COLUMN place TEXT;
UPDATE events SET e164 = bina_number(number, 'e164'), national = bina_number(number, 'national'),
    kind = bina_number(number, 'kind'), place = bina_number(number, 'place') WHERE type = 1;
CREATE TABLE contacts_by_key(
    number_key TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    name TEXT NOT NULL) WITHOUT ROWID;
INSERT OR REPLACE INTO contacts_by_key(number_key, number, name)
    SELECT bina_number(number, 'key'), number, name FROM contacts;
DROP TABLE contacts;
ALTER TABLE contacts_by_key RENAME TO contacts;
)sql";

// Block and allow rules, a change counter the board watches to reload them (and the contacts)
// without reading them again on every call, and calls turned away by a rule.
constexpr const char* kVersion4 = R"sql(
CREATE TABLE rules(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list TEXT NOT NULL,
    target TEXT NOT NULL,
    value TEXT NOT NULL,
    match_key TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    start_minute INTEGER,
    end_minute INTEGER,
    days INTEGER NOT NULL DEFAULT 127,
    created_ms INTEGER NOT NULL);
CREATE UNIQUE INDEX rules_once ON rules(list, target, match_key, coalesce(start_minute, -1),
    coalesce(end_minute, -1), days);
CREATE TABLE changes(
    what TEXT PRIMARY KEY,
    version INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO changes(what, version) VALUES('rules', 0), ('contacts', 0);
CREATE TRIGGER rules_added AFTER INSERT ON rules
    BEGIN UPDATE changes SET version = version + 1 WHERE what = 'rules'; END;
CREATE TRIGGER rules_changed AFTER UPDATE ON rules
    BEGIN UPDATE changes SET version = version + 1 WHERE what = 'rules'; END;
CREATE TRIGGER rules_removed AFTER DELETE ON rules
    BEGIN UPDATE changes SET version = version + 1 WHERE what = 'rules'; END;
CREATE TRIGGER contacts_added AFTER INSERT ON contacts
    BEGIN UPDATE changes SET version = version + 1 WHERE what = 'contacts'; END;
CREATE TRIGGER contacts_changed AFTER UPDATE ON contacts
    BEGIN UPDATE changes SET version = version + 1 WHERE what = 'contacts'; END;
CREATE TRIGGER contacts_removed AFTER DELETE ON contacts
    BEGIN UPDATE changes SET version = version + 1 WHERE what = 'contacts'; END;
ALTER TABLE calls ADD COLUMN blocked_ms INTEGER;
ALTER TABLE calls ADD COLUMN block_rule TEXT NOT NULL DEFAULT '';
ALTER TABLE calls ADD COLUMN block_rule_id INTEGER;
ALTER TABLE events ADD COLUMN blocked INTEGER NOT NULL DEFAULT 0;
ALTER TABLE events ADD COLUMN rule TEXT;
ALTER TABLE events ADD COLUMN rule_id INTEGER;
)sql";

// The panel: a missed call marked returned (when, by whom), and the users who may log in to it.
constexpr const char* kVersion5 = R"sql(
ALTER TABLE calls ADD COLUMN returned_ms INTEGER;
ALTER TABLE calls ADD COLUMN returned_by TEXT NOT NULL DEFAULT '';
CREATE TABLE users(
    name TEXT PRIMARY KEY,
    role TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    created_ms INTEGER NOT NULL) WITHOUT ROWID;
)sql";

// Calls from other NCID gateways on lines of their own, and the number the caller dialled (sent
// by Japanese caller ID). `line` is the gateway's label, empty for the board's own ports; such a
// call has port 0, which no board port is (they count from 1), so every query by port, the
// calls_by_port index and the per-port counts leave it out without a table rebuild. Events take
// the line from their call. `outgoing`: a call the gateway's line made (never missed).
constexpr const char* kVersion6 = R"sql(
ALTER TABLE calls ADD COLUMN line TEXT NOT NULL DEFAULT '';
ALTER TABLE calls ADD COLUMN dialled TEXT NOT NULL DEFAULT '';
ALTER TABLE calls ADD COLUMN outgoing INTEGER NOT NULL DEFAULT 0;
)sql";

// The panel finds a number by its last digits too ("final 1100"): calls by the last four digits
// of their key, newest last, so that lookup is a search in the order a page lists them and not a
// scan of every call.
constexpr const char* kVersion7 = R"sql(
CREATE INDEX calls_by_ending ON calls(substr(number_key, -4), start_ms);
)sql";

// The organisation's contacts and rules as the collector last sent them, a whole set at a time,
// apart from the board's own: the board keeps working on them with the network down. `central`
// in changes moves with every new set, so the rule cache reloads.
constexpr const char* kVersion8 = R"sql(
CREATE TABLE central_contacts(
    number_key TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    name TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE central_rules(
    id INTEGER PRIMARY KEY,
    list TEXT NOT NULL,
    target TEXT NOT NULL,
    value TEXT NOT NULL,
    match_key TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    start_minute INTEGER,
    end_minute INTEGER,
    days INTEGER NOT NULL DEFAULT 127,
    created_ms INTEGER NOT NULL);
CREATE TABLE central_versions(
    what TEXT PRIMARY KEY,
    version INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO changes(what, version) VALUES('central', 0);
)sql";

constexpr std::array kSteps{kVersion1, kVersion2, kVersion3, kVersion4, kVersion5, kVersion6, kVersion7, kVersion8};
static_assert(kSteps.size() == kSchemaVersion);

}  // namespace

void upgradeSchema(Connection& connection, int target)
{
    // Read first: an up-to-date file opened where nothing may be written still serves reads.
    const auto current = [&connection] {
        // One statement, so one moment of the file: read one by one, another program's creation
        // could fall between the version (still 0) and the tables (already there).
        Statement header(connection, "SELECT (SELECT application_id FROM pragma_application_id),"
                                     " (SELECT user_version FROM pragma_user_version),"
                                     " (SELECT count(*) FROM sqlite_schema)");
        header.step();
        const std::int64_t applicationId = header.integer(0);
        const std::int64_t version = header.integer(1);
        const std::int64_t tables = header.integer(2);
        header.reset();
        if (applicationId != 0 && applicationId != kApplicationId)
            throw SqliteError(SQLITE_NOTADB, QStringLiteral("o arquivo é um banco de dados de outro programa"));
        if (version == 0 && tables > 0)
            throw SqliteError(SQLITE_NOTADB, QStringLiteral("o arquivo é um banco de dados de outro programa"));
        if (version > kSchemaVersion)
            throw SqliteError(
                SQLITE_NOTADB,
                QStringLiteral("registro criado por uma versão mais nova do bina (formato %1; esta lê até o %2)")
                    .arg(version)
                    .arg(kSchemaVersion));
        return version;
    };
    if (current() >= target)
        return;
    addNumberFunction(connection);
    // Each step in a transaction of its own, the version read again under the write lock: another
    // program opening the file at the same moment may have taken the step meanwhile.
    for (;;) {
        Transaction transaction(connection);
        const std::int64_t version = current();
        if (version >= target)
            return;
        connection.exec(kSteps[version]);
        // Pragmas take no parameters; the values are our own constants.
        connection.exec(QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2")
                            .arg(kApplicationId)
                            .arg(version + 1)
                            .toUtf8()
                            .constData());
        transaction.commit();
    }
}

}  // namespace bina::record
