#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace bina::record {

// A failed SQLite call: the result code and a Portuguese text naming what went wrong.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const QString& text);
    int code() const { return code_; }
    QString text() const { return text_; }

private:
    int code_;
    QString text_;
};

// One open database file. Not thread-safe: whoever owns it serialises its use.
class Connection {
public:
    // Opens (creating it if asked) the file; throws SqliteError.
    Connection(const QString& path, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs statements without parameters (schema, pragmas); throws SqliteError.
    void exec(const char* sql);
    // A pragma's single integer value.
    std::int64_t pragmaValue(const char* sql);
    std::int64_t lastInsertId() const;
    // Rows changed by the latest statement.
    int changes() const;
    // Called after each commit with the number of frames the WAL then holds.
    void onWalCommit(std::function<void(int frames)> hook);
    // Copies what it can from the WAL into the file: Passive waits for no one; Truncate waits
    // (busy_timeout) for readers and writers, then empties the WAL file to zero bytes. The
    // connection reads the database first: a connection that has never read has no WAL open,
    // and SQLite then checkpoints nothing and says nothing. Frames in the WAL, and how many of
    // them are in the file.
    enum class CheckpointMode { Passive, Truncate };
    struct CheckpointResult {
        int walFrames = 0;
        int copiedFrames = 0;
    };
    CheckpointResult checkpoint(CheckpointMode mode = CheckpointMode::Passive);
    // Throws SqliteError for `code` when it is not a success.
    void check(int code) const;

private:
    sqlite3* db_ = nullptr;
    std::function<void(int)> walHook_;
};

// A prepared statement: values are only ever bound, never written into the SQL text.
class Statement {
public:
    Statement(Connection& connection, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are 1-based, as in SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const QString& text);
    Statement& bindNull(int index);
    Statement& bind(int index, std::optional<std::int64_t> value);
    // By name (":port"); the statement must have it.
    template <typename Value>
    Statement& bind(const char* name, const Value& value)
    {
        return bind(parameterIndex(name), value);
    }
    // True while there is a row; throws SqliteError on failure.
    bool step();
    // Steps to the end (a statement without rows) and resets for the next use.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    QString text(int column) const;

private:
    int parameterIndex(const char* name) const;

    Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without commit().
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool open_ = true;
};

// The Portuguese words for an SQLite result code ("disco cheio", ...).
QString describeSqliteCode(int code);

}  // namespace bina::record
