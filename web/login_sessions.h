#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace bina::web {

// Who is logged in to the panel: a random token per login (the cookie's value) with the user,
// the role and the token every change must carry (X-CSRF-Token). Kept in memory only: a restart
// of bina-board logs everyone out. Thread-safe.
class LoginSessions {
public:
    struct Login {
        QString user;
        QString role;
        std::string csrf;
    };
    using Clock = std::chrono::steady_clock;
    // A login unused for this long ends.
    static constexpr auto kIdleLimit = std::chrono::hours(12);

    // A new login; its token.
    std::string open(const QString& user, const QString& role);
    // The login of `token` if it is current (its idle time starts again).
    std::optional<Login> find(const std::string& token);
    void close(const std::string& token);
    // Every login of `user` (removed or given another role).
    void closeUser(const QString& user);

    void setClockForTest(Clock::time_point (*now)()) { now_ = now; }

private:
    struct Entry {
        Login login;
        Clock::time_point lastUse;
    };
    void sweep(Clock::time_point now);

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    Clock::time_point (*now_)() = &Clock::now;
};

// 32 random bytes from the system's generator, as hex.
std::string randomToken();

}  // namespace bina::web
