#include "publish/webhook_settings.h"

#include "publish/secret_files.h"

#include "settings/printable_text.h"
#include "settings/settings_keys.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>

namespace bina::publish {

namespace {

constexpr int kMostTimeoutSeconds = 300;
constexpr int kMostBacklogHours = 24 * 365;

QString invalidValue(const QString& section, const QString& key, const QString& value, const QString& hint)
{
    return QStringLiteral("Valor inválido em [%1] %2=%3 (%4)")
        .arg(section, key, settings::printableExcerpt(value, 60), hint);
}

// [webhook], or [webhook.NAME] with a name the key table takes (others are reported as not
// understood by the settings scanner, and ignored here as there).
bool isWebhookSection(const QString& group)
{
    return (group == QLatin1String("webhook") || group.startsWith(QLatin1String("webhook."))) &&
           settings::isKnownSection(group);
}

// Whole number of seconds or hours in [least, most]; false when the text is not one.
bool readWhole(const QString& text, int least, int most, int* value)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < least || n > most)
        return false;
    *value = n;
    return true;
}

QString readSection(const QSettings& settings, const QString& group, const QDir& base, WebhookSettings* webhook)
{
    const auto key = [&](const char* name) { return group + QLatin1Char('/') + QLatin1String(name); };
    const auto text = [&](const char* name) { return settings::settingText(settings, key(name)).trimmed(); };
    webhook->name = group == QLatin1String("webhook") ? group : group.mid(int(sizeof("webhook.") - 1));

    const QString url = text("url");
    if (url.isEmpty())
        return QStringLiteral("Falta url= em [%1]").arg(group);
    webhook->url = QUrl(url, QUrl::StrictMode);
    const QString scheme = webhook->url.scheme();
    if (!webhook->url.isValid() || webhook->url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return invalidValue(group, QStringLiteral("url"), shownUrl(webhook->url.isValid() ? webhook->url : QUrl()),
                            QStringLiteral("use http://ENDEREÇO/... ou https://ENDEREÇO/..."));

    if (settings.contains(key("events"))) {
        webhook->events.clear();
        const QString written = text("events");
        for (const QString& word : written.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString event = word.trimmed().toLower();
            const auto& known = webhookEventWords();
            if (std::find(known.begin(), known.end(), event) == known.end())
                return invalidValue(group, QStringLiteral("events"), written,
                                    QStringLiteral("use ring, callerid, answer, hangup, end, missed, blocked"));
            if (!webhook->wants(event))
                webhook->events.push_back(event);
        }
        if (webhook->events.empty())
            return invalidValue(group, QStringLiteral("events"), written, QStringLiteral("nenhum evento"));
    }

    const auto file = [&](const char* name, QString* path) {
        const QString value = text(name);
        if (value.isEmpty())
            return QString();
        *path = QDir::cleanPath(base.absoluteFilePath(value));
        if (QFile::exists(*path))
            return QString();
        return QStringLiteral("Arquivo não encontrado em [%1] %2=%3")
            .arg(group, QLatin1String(name), settings::printableExcerpt(value, 60));
    };
    if (QString error = file("secret_file", &webhook->secretFile); !error.isEmpty())
        return error;
    if (QString error = file("ca_file", &webhook->caFile); !error.isEmpty())
        return error;

    if (settings.contains(key("timeout"))) {
        int seconds = 0;
        if (!readWhole(text("timeout"), 1, kMostTimeoutSeconds, &seconds))
            return invalidValue(group, QStringLiteral("timeout"), text("timeout"),
                                QStringLiteral("segundos, de 1 a %1").arg(kMostTimeoutSeconds));
        webhook->timeoutMs = seconds * 1000;
    }
    if (settings.contains(key("backlog_hours")) &&
        !readWhole(text("backlog_hours"), 0, kMostBacklogHours, &webhook->backlogHours))
        return invalidValue(group, QStringLiteral("backlog_hours"), text("backlog_hours"),
                            QStringLiteral("horas, de 0 a %1").arg(kMostBacklogHours));
    return {};
}

}  // namespace

bool WebhookSettings::wants(const QString& eventType) const
{
    return std::find(events.begin(), events.end(), eventType) != events.end();
}

const std::vector<QString>& webhookEventWords()
{
    static const std::vector<QString> words{
        QStringLiteral("ring"),   QStringLiteral("callerid"), QStringLiteral("answer"),  QStringLiteral("hangup"),
        QStringLiteral("end"),    QStringLiteral("missed"),   QStringLiteral("blocked"),
    };
    return words;
}

bool readWebhookSecret(const WebhookSettings& webhook, QByteArray* secret, QString* error, QString* warning)
{
    secret->clear();
    if (webhook.secretFile.isEmpty())
        return true;
    QString text, why, readable;
    if (!readPasswordFile(webhook.secretFile, QStringLiteral("o arquivo de segredo (secret_file=)"), &text, &why,
                          &readable)) {
        *error = QStringLiteral("Webhook %1: %2").arg(webhook.name, why);
        return false;
    }
    if (warning && !readable.isEmpty())
        *warning = QStringLiteral("Webhook %1: %2").arg(webhook.name, readable);
    if (text.isEmpty()) {
        *error = QStringLiteral("Webhook %1: o arquivo de secret_file= está vazio").arg(webhook.name);
        return false;
    }
    *secret = text.toUtf8();
    return true;
}

WebhookSettingsResult readWebhookSettings(const QSettings& settings, const QString& baseDir)
{
    WebhookSettingsResult result;
    const QDir base(baseDir);
    QStringList groups = settings.childGroups();
    groups.sort();
    for (const QString& group : groups) {
        if (!isWebhookSection(group))
            continue;
        WebhookSettings webhook;
        webhook.events = {QStringLiteral("callerid")};
        result.error = readSection(settings, group, base, &webhook);
        if (!result.error.isEmpty()) {
            result.webhooks.clear();
            return result;
        }
        result.webhooks.push_back(std::move(webhook));
    }
    return result;
}

QString shownUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

}  // namespace bina::publish
