#include "collector/pg_connection.h"

#include "collector/pg_result.h"

#include <libpq-fe.h>

namespace bina::collector {

ConnectionString checkConnectionString(const QString& connection, QString* why)
{
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &problem);
    if (!options) {
        const QString text = problem ? QString::fromUtf8(problem).trimmed() : QStringLiteral("ilegível");
        PQfreemem(problem);
        // libpq's message may quote the string, which may hold a password: only its reason.
        *why = text.section(u'"', 0, 0).trimmed();
        return ConnectionString::Unreadable;
    }
    bool hasPassword = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            hasPassword = true;
    }
    PQconninfoFree(options);
    return hasPassword ? ConnectionString::HoldsPassword : ConnectionString::Usable;
}

pg_conn* connectDatabase(const QString& connection, const QString& password, const char* application,
                         QString* error)
{
    const QByteArray dbname = connection.toUtf8();
    const QByteArray secret = password.toUtf8();
    std::vector<const char*> keys = {"dbname", "connect_timeout", "application_name", "client_encoding"};
    std::vector<const char*> values = {dbname.constData(), "5", application, "UTF8"};
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(secret.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname: the URI's own keys come first, the ones after it only fill in.
    pg_conn* pg = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!pg || PQstatus(pg) != CONNECTION_OK) {
        *error = pg ? QString::fromUtf8(PQerrorMessage(pg)).simplified() : QStringLiteral("sem memória");
        PQfinish(pg);
        return nullptr;
    }
    // The server's notices ("already exists, skipping") are not for the user's terminal.
    PQsetNoticeProcessor(pg, [](void*, const char*) {}, nullptr);
    return pg;
}

ConnectionPool::ConnectionPool(QString connection, QString password, int size, const char* application,
                               QByteArray timeZone)
    : connection_(std::move(connection)), password_(std::move(password)), application_(application),
      timeZone_(std::move(timeZone)), size_(std::max(size, 1))
{}

ConnectionPool::~ConnectionPool()
{
    for (pg_conn* pg : idle_)
        PQfinish(pg);
}

ConnectionPool::Lease ConnectionPool::lease()
{
    pg_conn* pg = nullptr;
    {
        std::unique_lock lock(mutex_);
        free_.wait(lock, [this] { return leased_ < size_; });
        ++leased_;
        if (!idle_.empty()) {
            pg = idle_.back();
            idle_.pop_back();
        }
    }
    // A server restarted meanwhile leaves the connection bad: one reset, then a new one.
    if (pg && PQstatus(pg) != CONNECTION_OK)
        PQreset(pg);
    if (pg && PQstatus(pg) != CONNECTION_OK) {
        PQfinish(pg);
        pg = nullptr;
    }
    QString error;
    if (!pg) {
        pg = connectDatabase(connection_, password_, application_, &error);
        // A zone the server does not know leaves its own: hours would be off, reads still work.
        QString ignored;
        if (pg && !timeZone_.isEmpty())
            query(pg, "SELECT set_config('TimeZone', $1, false)", {timeZone_}, &ignored);
    }
    return Lease(this, pg, error);
}

void ConnectionPool::giveBack(pg_conn* pg)
{
    const std::lock_guard lock(mutex_);
    --leased_;
    if (pg)
        idle_.push_back(pg);
    free_.notify_one();
}

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), pg_(other.pg_), error_(std::move(other.error_))
{
    other.pool_ = nullptr;
    other.pg_ = nullptr;
}

ConnectionPool::Lease::~Lease()
{
    if (pool_)
        pool_->giveBack(pg_);
}

}  // namespace bina::collector
