#pragma once

#include <QString>
#include <QUrl>

#include <vector>

class QSettings;

namespace bina::publish {

// One receiver of the call record's events over HTTP, from [webhook] (named "webhook") or a
// [webhook.NAME] section of softboard.ini.
struct WebhookSettings {
    QString name;                     // "webhook", or NAME: the record cursor is kept by it
    QUrl url;                         // http:// or https://; may carry a login, never logged
    std::vector<QString> events;      // event type words sent; default {"callerid"}
    QString secretFile;               // absolute; empty: bodies are not signed
    int timeoutMs = 5000;             // one request's answer
    QString caFile;                   // absolute; empty: the system's store
    int backlogHours = 0;             // a new webhook also sends the events of the last hours

    bool wants(const QString& eventType) const;
};

// The event words a webhook may ask for (events=).
const std::vector<QString>& webhookEventWords();

struct WebhookSettingsResult {
    QString error;  // empty when usable; otherwise one Portuguese line naming the key
    std::vector<WebhookSettings> webhooks;
};

// Reads [webhook] and every [webhook.NAME]; relative file names are taken from `baseDir` (the
// settings file's folder). A section without url= is refused, as is a url that is not http(s).
WebhookSettingsResult readWebhookSettings(const QSettings& settings, const QString& baseDir);

// The secret of secret_file= (empty without one). False with a Portuguese line naming the
// webhook when the file cannot be read or is empty; `warning` as readPasswordFile gives it.
bool readWebhookSecret(const WebhookSettings& webhook, QByteArray* secret, QString* error, QString* warning = nullptr);

// The URL as it may be shown in a log line: without its login and password.
QString shownUrl(const QUrl& url);

}  // namespace bina::publish
