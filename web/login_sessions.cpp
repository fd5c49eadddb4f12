#include "web/login_sessions.h"

#include <QRandomGenerator>

#include <array>

namespace bina::web {

std::string randomToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (quint32 word : words) {
        for (int shift = 28; shift >= 0; shift -= 4)
            token += kHex[(word >> shift) & 0xf];
    }
    return token;
}

std::string LoginSessions::open(const QString& user, const QString& role)
{
    const std::string token = randomToken();
    const std::lock_guard lock(mutex_);
    sweep(now_());
    entries_[token] = Entry{Login{user, role, randomToken()}, now_()};
    return token;
}

std::optional<LoginSessions::Login> LoginSessions::find(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(token);
    if (found == entries_.end())
        return std::nullopt;
    const Clock::time_point now = now_();
    if (now - found->second.lastUse > kIdleLimit) {
        entries_.erase(found);
        return std::nullopt;
    }
    found->second.lastUse = now;
    return found->second.login;
}

void LoginSessions::close(const std::string& token)
{
    const std::lock_guard lock(mutex_);
    entries_.erase(token);
}

void LoginSessions::closeUser(const QString& user)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.login.user == user; });
}

void LoginSessions::sweep(Clock::time_point now)
{
    std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.lastUse > kIdleLimit; });
}

}  // namespace bina::web
