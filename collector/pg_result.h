#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace bina::collector {

struct PgResultFree {
    void operator()(pg_result* result) const;
};
// One libpq result, freed with it; empty (false) when the statement failed.
using PgResult = std::unique_ptr<pg_result, PgResultFree>;

// A statement's parameters as text ($1, $2 ...; nullopt is NULL): outside values never become
// part of the statement.
using Parameters = std::vector<std::optional<QByteArray>>;

// Runs `sql` with its parameters. Empty with `error` (libpq's words) when it fails.
PgResult query(pg_conn* connection, const char* sql, const Parameters& parameters, QString* error);
// Prepares `sql` as `name` on this connection, for queryEach.
bool prepare(pg_conn* connection, const char* name, const char* sql, QString* error);
// Runs the prepared statement `name` once per entry of `each`, in order, sent a few hundred at a
// time in pipeline mode: one round trip per batch instead of one per statement. The results in
// order; nothing, with `error`, when one fails (an open transaction is then aborted).
std::optional<std::vector<PgResult>> queryEach(pg_conn* connection, const char* name,
                                               const std::vector<Parameters>& each, QString* error);
// A statement without parameters or rows (several allowed); false with `error` when it fails.
bool exec(pg_conn* connection, const char* sql, QString* error);

// BEGIN ... COMMIT, rolled back when it goes without commit().
class Transaction {
public:
    explicit Transaction(pg_conn* connection) : connection_(connection) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool begin(QString* error);
    bool commit(QString* error);

private:
    pg_conn* connection_;
    bool open_ = false;
};

}  // namespace bina::collector
