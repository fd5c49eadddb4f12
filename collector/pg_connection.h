#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

struct pg_conn;

namespace bina::collector {

// A connection string libpq cannot read, or one that holds a password, is refused: the password
// lives in a file of its own so settings and command lines can be shown around. `why` (for
// Unreadable) is libpq's reason in words that never quote the string.
enum class ConnectionString { Usable, Unreadable, HoldsPassword };
ConnectionString checkConnectionString(const QString& connection, QString* why);

// Connects (waiting at most a few seconds) with `password` given apart from the string (empty:
// libpq's own PGPASSFILE or ~/.pgpass). Null with `error` when the server cannot be reached or
// refuses.
pg_conn* connectDatabase(const QString& connection, const QString& password, const char* application,
                         QString* error);

// A few connections to the central database for readers on several threads: each lease has one
// connection to itself, opened when first needed and opened again after it broke. Each session
// keeps local times in `timeZone` (an IANA name; empty: the server's).
class ConnectionPool {
public:
    ConnectionPool(QString connection, QString password, int size, const char* application, QByteArray timeZone);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        ~Lease();
        // Null when it could not connect (error() says why).
        pg_conn* get() const { return pg_; }
        explicit operator bool() const { return pg_ != nullptr; }
        const QString& error() const { return error_; }

    private:
        friend class ConnectionPool;
        Lease(ConnectionPool* pool, pg_conn* pg, QString error) : pool_(pool), pg_(pg), error_(std::move(error)) {}
        ConnectionPool* pool_;
        pg_conn* pg_;
        QString error_;
    };
    // Waits while every connection is leased.
    Lease lease();

private:
    void giveBack(pg_conn* pg);

    const QString connection_, password_;
    const char* const application_;
    const QByteArray timeZone_;
    const int size_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::vector<pg_conn*> idle_;
    int leased_ = 0;
};

}  // namespace bina::collector
