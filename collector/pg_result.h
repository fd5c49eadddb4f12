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

// Runs `sql` with its parameters as text ($1, $2 ...; nullopt is NULL): outside values never
// become part of the statement. Empty with `error` (libpq's words) when it fails.
PgResult query(pg_conn* connection, const char* sql, const std::vector<std::optional<QByteArray>>& parameters,
               QString* error);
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
