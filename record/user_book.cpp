// Users of the call panel: a name, a role and a password hash each.
#include "record/call_record.h"

#include "record/password_hash.h"
#include "record/sqlite_connection.h"

#include <QDateTime>

namespace bina::record {

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

User readUser(const Statement& s)
{
    return User{s.text(0), s.text(1), fromMs(s.integer(2))};
}

}  // namespace

bool CallRecord::setUser(const QString& name, const QString& role, const QByteArray& password, QString* error)
{
    if (const QString refusal = userRefusal(name, role, password); !refusal.isEmpty())
        return fail(error, refusal);
    const std::optional<QByteArray> hash = hashPassword(password);
    if (!hash)
        return fail(error, passwordHashFailure());
    return write(
        [&](Connection& c) {
            Statement(c, "INSERT INTO users(name, role, password_hash, created_ms) VALUES(?1, ?2, ?3, ?4)"
                         " ON CONFLICT(name) DO UPDATE SET role = excluded.role, password_hash = excluded.password_hash")
                .bind(1, name)
                .bind(2, role)
                .bind(3, QString::fromLatin1(*hash))
                .bind(4, toMs(QDateTime::currentDateTimeUtc()))
                .run();
        },
        error);
}

bool CallRecord::removeUser(const QString& name, QString* error)
{
    int removed = 0;
    const bool ok = write(
        [&](Connection& c) {
            Statement(c, "DELETE FROM users WHERE name = ?1").bind(1, name).run();
            removed = c.changes();
        },
        error);
    if (ok && removed == 0 && error)
        error->clear();
    return ok && removed > 0;
}

std::vector<User> CallRecord::users(QString* error) const
{
    std::vector<User> all;
    const std::lock_guard lock(readMutex_);
    try {
        Statement s(*reader_, "SELECT name, role, created_ms FROM users ORDER BY name");
        while (s.step())
            all.push_back(readUser(s));
    } catch (const SqliteError& e) {
        if (error)
            *error = describe(e.text());
    }
    return all;
}

std::optional<User> CallRecord::user(const QString& name) const
{
    const std::lock_guard lock(readMutex_);
    try {
        Statement s(*reader_, "SELECT name, role, created_ms FROM users WHERE name = ?1");
        s.bind(1, name);
        if (s.step())
            return readUser(s);
    } catch (const SqliteError& e) {
        qWarning("%s", qUtf8Printable(describe(e.text())));
    }
    return std::nullopt;
}

std::optional<User> CallRecord::checkPassword(const QString& name, const QByteArray& password) const
{
    std::optional<User> found;
    QByteArray hash;
    {
        const std::lock_guard lock(readMutex_);
        try {
            Statement s(*reader_, "SELECT name, role, created_ms, password_hash FROM users WHERE name = ?1");
            s.bind(1, name);
            if (s.step()) {
                found = readUser(s);
                hash = s.text(3).toLatin1();
            }
        } catch (const SqliteError& e) {
            qWarning("%s", qUtf8Printable(describe(e.text())));
        }
    }
    // Outside the lock: the hash takes a while and the other readers need not wait for it.
    if (!found || !passwordMatches(hash, password))
        return std::nullopt;
    return found;
}

}  // namespace bina::record
