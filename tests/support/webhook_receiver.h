#pragma once

#include "child_process.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

namespace bina::test {

// One request a WebhookReceiver took, and the status it answered.
struct WebhookRequest {
    QString path;
    QJsonObject headers;  // names in lower case
    QByteArray body;
    int status = 0;
    double receivedAt = 0;  // seconds since the epoch, on the receiver's clock (this machine's)
    QString header(const char* name) const { return headers.value(QLatin1String(name)).toString(); }
    QJsonObject json() const;
};

// A webhook receiver for one test: Python's http.server (webhook_receiver.py) in a child process
// on a free loopback port, in `dir`, answering every POST as answer() last said (200 at first).
// `extra` goes to the script (--cert FILE --key FILE for HTTPS). Stopped with the object.
class WebhookReceiver {
public:
    explicit WebhookReceiver(const QString& dir, std::vector<std::string> extra = {});

    int port() const;  // 0 until it listens
    // The answer from now on: a status and header lines ("Retry-After: 1\n").
    bool answer(int status, const std::string& headers = {});
    std::vector<WebhookRequest> requests() const;
    std::vector<WebhookRequest> delivered() const;  // those answered 2xx

private:
    std::string path(const char* name) const;
    QString dir_;
    ChildProcess process_;
};

}  // namespace bina::test
