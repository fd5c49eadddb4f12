#include "ncid/ncid_settings.h"

#include "ncid/caller_text.h"
#include "settings/listen_address.h"
#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace bina::ncid {

JobAccess defaultJobAccess()
{
    return {JobAccess::Level::Read, *parseAddressRanges(QStringLiteral("127.0.0.1,::1"))};
}

QString NcidSettings::label(int port) const
{
    if (port >= 1 && port <= static_cast<int>(labels.size()) && !labels[port - 1].isEmpty())
        return labels[port - 1];
    return QStringLiteral("P%1").arg(port);
}

std::optional<ListenAddress> parseListenAddress(const QString& text)
{
    const auto parsed = settings::parseListenText(text);
    if (!parsed)
        return std::nullopt;
    return ListenAddress{QHostAddress(parsed->address), parsed->port};
}

std::optional<ServerAddress> parseServerAddress(const QString& text)
{
    const auto parts = settings::splitHostPort(text.trimmed());
    if (!parts || parts->host.isEmpty())
        return std::nullopt;
    for (QChar c : parts->host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('/'))
            return std::nullopt;
    }
    ServerAddress server{parts->host, kUsualPort};
    if (!parts->port.isEmpty()) {
        const auto port = settings::parsePort(parts->port, false);
        if (!port)
            return std::nullopt;
        server.port = *port;
    }
    return server;
}

NcidSettingsResult readNcidSettings(const QString& path, int portCount)
{
    if (!QFileInfo(path).isFile()) {
        NcidSettingsResult result;
        result.settings.labels.resize(static_cast<std::size_t>(std::max(portCount, 0)));
        return result;
    }
    return readNcidSettings(QSettings(path, QSettings::IniFormat), portCount);
}

NcidSettingsResult readNcidSettings(const QSettings& settings, int portCount)
{
    NcidSettingsResult result;
    result.settings.labels.resize(static_cast<std::size_t>(std::max(portCount, 0)));
    auto fail = [&](const QString& key, const QString& hint) {
        result.error =
            QStringLiteral("Valor inválido em [ncid] %1=%2 (%3)")
                .arg(key,
                     settings::printableExcerpt(settings::settingText(settings, QStringLiteral("ncid/") + key), 60),
                     hint);
        return result;
    };

    if (settings.contains(QStringLiteral("ncid/listen"))) {
        result.settings.listen = parseListenAddress(settings::settingText(settings, QStringLiteral("ncid/listen")));
        if (!result.settings.listen)
            return fail(QStringLiteral("listen"), QStringLiteral("use ENDEREÇO:PORTA, por exemplo 127.0.0.1:3333"));
    }
    if (settings.contains(QStringLiteral("ncid/send_log"))) {
        const QString value = settings::settingText(settings, QStringLiteral("ncid/send_log")).trimmed().toLower();
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return fail(QStringLiteral("send_log"), QStringLiteral("use true ou false"));
        result.settings.sendLog = value == QLatin1String("true");
    }
    // A whole number in [low, high] under `key`, left as it is when the key is absent.
    auto readInt = [&](const char* key, int low, int high, int* value) {
        const QString name = QString::fromLatin1(key);
        if (!settings.contains(QStringLiteral("ncid/") + name))
            return true;
        bool ok = false;
        const int read = settings::settingText(settings, QStringLiteral("ncid/") + name).trimmed().toInt(&ok);
        if (!ok || read < low || read > high) {
            fail(name, QStringLiteral("use %1 a %2").arg(low).arg(high));
            return false;
        }
        *value = read;
        return true;
    };
    if (!readInt("log_lines", 1, kMaxLogLines, &result.settings.logLines) ||
        !readInt("gateway_backlog_hours", 0, kMaxBacklogHours, &result.settings.gatewayBacklogHours) ||
        !readInt("max_clients", 1, kMostClients, &result.settings.maxClients) ||
        !readInt("max_clients_per_address", 1, kMostClients, &result.settings.maxClientsPerAddress))
        return result;
    if (settings.contains(QStringLiteral("ncid/jobs"))) {
        const QString value = settings::settingText(settings, QStringLiteral("ncid/jobs")).trimmed().toLower();
        if (value == QLatin1String("none"))
            result.settings.jobs.level = JobAccess::Level::None;
        else if (value == QLatin1String("read"))
            result.settings.jobs.level = JobAccess::Level::Read;
        else if (value == QLatin1String("write"))
            result.settings.jobs.level = JobAccess::Level::Write;
        else
            return fail(QStringLiteral("jobs"), QStringLiteral("use none, read ou write"));
    }
    if (settings.contains(QStringLiteral("ncid/jobs_from"))) {
        const auto ranges = parseAddressRanges(settings::settingText(settings, QStringLiteral("ncid/jobs_from")));
        if (!ranges)
            return fail(
                QStringLiteral("jobs_from"),
                QStringLiteral("use endereços ou faixas separados por vírgula, por exemplo 127.0.0.1,192.168.0.0/24"));
        result.settings.jobs.writersFrom = *ranges;
    }
    if (settings.contains(QStringLiteral("ncid/gateways_from"))) {
        const auto ranges = parseAddressRanges(settings::settingText(settings, QStringLiteral("ncid/gateways_from")));
        if (!ranges)
            return fail(QStringLiteral("gateways_from"),
                        QStringLiteral("use endereços ou faixas separados por vírgula, por exemplo 127.0.0.1,192.168.0.0/24"));
        result.settings.gatewaysFrom = *ranges;
    }
    if (settings.contains(QStringLiteral("ncid/gateway"))) {
        result.settings.gateway = parseServerAddress(settings::settingText(settings, QStringLiteral("ncid/gateway")));
        if (!result.settings.gateway)
            return fail(QStringLiteral("gateway"), QStringLiteral("use SERVIDOR:PORTA, por exemplo ncid.local:3333"));
    }
    for (int port = 1; port <= portCount; ++port) {
        const QString key = QStringLiteral("port%1/label").arg(port);
        if (settings.contains(key))
            result.settings.labels[port - 1] = fieldText(settings::settingText(settings, key), 20).trimmed();
    }
    return result;
}

}  // namespace bina::ncid
