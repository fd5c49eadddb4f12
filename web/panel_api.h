#pragma once

#include "web/http_types.h"
#include "web/login_limiter.h"
#include "web/login_sessions.h"

#include <QString>

#include <functional>
#include <vector>

namespace bina::record {
class Reader;
}

namespace bina::web {

// What the panel knows of the board besides its record.
struct PanelInfo {
    int portCount = 0;  // 0: ports of many boards (the central database), shown while they have a call
    std::vector<QString> labels;  // index 0 is port 1; empty: "Porta N"
    QString screenPopUrl;
};

// The panel's answers: its JSON API under /api/ and its pages. No page and no API answers
// without a login (pages send the browser to /login, the API answers 401); every change needs
// the login's CSRF token in X-CSRF-Token; only admin changes users (and, to come, rules).
// Thread-safe: the server's workers call handle() at the same time.
class PanelApi {
public:
    // `notice` takes Portuguese lines for bina-board's log (logins, refusals); any thread.
    PanelApi(record::Reader& reader, PanelInfo info, std::function<void(const QString&)> notice);

    HttpReply handle(const HttpRequest& request);
    // Where live streams start when the client names no event: the record's latest.
    std::int64_t latestEventId() const;

private:
    struct Caller {
        LoginSessions::Login login;
        std::string token;
    };
    HttpReply login(const HttpRequest& request);
    HttpReply logout(const HttpRequest& request, const Caller& caller);
    HttpReply session(const Caller& caller) const;
    HttpReply calls(const HttpRequest& request) const;
    HttpReply call(std::int64_t id) const;
    HttpReply ports() const;
    HttpReply events(const HttpRequest& request) const;
    HttpReply returned(std::int64_t id, const Caller& caller);
    HttpReply contacts(const HttpRequest& request, const std::vector<std::string>& parts, const Caller& caller);
    HttpReply reports(const HttpRequest& request) const;
    HttpReply rules(const HttpRequest& request, const std::vector<std::string>& parts, const Caller& caller);
    HttpReply users(const HttpRequest& request, const std::vector<std::string>& parts, const Caller& caller);
    HttpReply api(const HttpRequest& request);
    // "(48) 3222-1100" for a number as stored; empty when it cannot be placed.
    QString nationalForm(const QString& number) const;

    record::Reader& reader_;
    const PanelInfo info_;
    std::function<void(const QString&)> notice_;
    LoginSessions sessions_;
    LoginLimiter limiter_;
};

}  // namespace bina::web
