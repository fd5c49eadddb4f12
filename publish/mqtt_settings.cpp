#include "publish/mqtt_settings.h"

#include "publish/secret_files.h"

#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

namespace bina::publish {

namespace {

QString invalidValue(const QString& section, const QString& key, const QString& value, const QString& hint)
{
    return QStringLiteral("Valor inválido em [%1] %2=%3 (%4)")
        .arg(section, key, settings::printableExcerpt(value, 60), hint);
}

}  // namespace

bool isTopicLevel(const QString& level)
{
    if (level.isEmpty() || level.size() > 200)
        return false;
    for (const QChar c : level) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || !c.isPrint())
            return false;
    }
    return true;
}

bool parseBrokerUrl(const QString& url, BrokerAddress* address, QString* error)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))) {
        *error = QStringLiteral("use mqtt://ENDEREÇO:PORTA ou mqtts://ENDEREÇO:PORTA");
        return false;
    }
    if (parsed.host().isEmpty()) {
        *error = QStringLiteral("falta o endereço do broker");
        return false;
    }
    if (!parsed.userInfo().isEmpty() || parsed.hasQuery() || parsed.hasFragment()) {
        *error = QStringLiteral("usuário e senha vão em username= e password_file=, não no endereço");
        return false;
    }
    BrokerAddress out;
    out.tls = scheme == QLatin1String("mqtts");
    out.host = parsed.host();
    out.port = parsed.port(out.tls ? 8883 : 1883);
    if (out.port < 1 || out.port > 65535) {
        *error = QStringLiteral("porta fora de 1 a 65535");
        return false;
    }
    out.path = parsed.path();
    while (out.path.startsWith(QLatin1Char('/')))
        out.path.remove(0, 1);
    *address = out;
    return true;
}

QString defaultBoardId()
{
    const QString host = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
    return isTopicLevel(host) ? host : QStringLiteral("bina");
}

bool readMqttPassword(const QString& file, QString* password, QString* error, QString* warning)
{
    return readPasswordFile(file, QStringLiteral("o arquivo de senha do MQTT"), password, error, warning);
}

MqttSettingsResult readMqttSettings(const QSettings& settings, const QString& baseDir)
{
    MqttSettingsResult result;
    const QString idKey = QStringLiteral("board/id");
    result.boardId = settings.contains(idKey) ? settings::settingText(settings, idKey).trimmed() : defaultBoardId();
    MqttSettings& mqtt = result.mqtt;
    mqtt.clientId = QStringLiteral("bina-") + result.boardId;
    mqtt.topicPrefix = QStringLiteral("bina/") + result.boardId;
    const QString url = settings::settingText(settings, QStringLiteral("mqtt/url")).trimmed();
    mqtt.configured = !url.isEmpty();
    if (!mqtt.configured)
        return result;
    // The board's id names its topics unless topic_prefix= does.
    if (!isTopicLevel(result.boardId) && !settings.contains(QStringLiteral("mqtt/topic_prefix"))) {
        result.error = invalidValue(QStringLiteral("board"), QStringLiteral("id"), result.boardId,
                                    QStringLiteral("com [mqtt], sem /, + nem #, ou dê [mqtt] topic_prefix="));
        return result;
    }

    QString why;
    if (!parseBrokerUrl(url, &mqtt.broker, &why)) {
        result.error = invalidValue(QStringLiteral("mqtt"), QStringLiteral("url"), url, why);
        return result;
    }
    if (!mqtt.broker.path.isEmpty()) {
        result.error = invalidValue(QStringLiteral("mqtt"), QStringLiteral("url"), url,
                                    QStringLiteral("sem caminho depois da porta"));
        return result;
    }

    result.error = readMqttLogin(settings, baseDir, &mqtt);
    if (!result.error.isEmpty())
        return result;
    result.commandsUsername = settings::settingText(settings, QStringLiteral("mqtt/commands_username")).trimmed();
    const QString commandsFile =
        settings::settingText(settings, QStringLiteral("mqtt/commands_password_file")).trimmed();
    if (!commandsFile.isEmpty()) {
        result.commandsPasswordFile = QDir::cleanPath(QDir(baseDir).absoluteFilePath(commandsFile));
        if (!QFile::exists(result.commandsPasswordFile))
            result.error = QStringLiteral("Arquivo não encontrado em [mqtt] commands_password_file=%1")
                               .arg(settings::printableExcerpt(commandsFile, 60));
        else if (result.commandsUsername.isEmpty())
            result.error = QStringLiteral("[mqtt] commands_password_file= precisa de commands_username=");
    }
    if (result.commandsUsername.isEmpty()) {
        result.commandsUsername = mqtt.username;
        result.commandsPasswordFile = mqtt.passwordFile;
    }
    if (!result.error.isEmpty())
        return result;
    result.centralTopic = settings::settingText(settings, QStringLiteral("mqtt/central_topic")).trimmed();
    if (!result.centralTopic.isEmpty()) {
        const QStringList levels = result.centralTopic.split(QLatin1Char('/'));
        if (!std::all_of(levels.begin(), levels.end(), isTopicLevel))
            result.error = invalidValue(QStringLiteral("mqtt"), QStringLiteral("central_topic"), result.centralTopic,
                                        QStringLiteral("níveis separados por /, sem vazios, + nem #"));
    }
    return result;
}

QString readMqttLogin(const QSettings& settings, const QString& baseDir, MqttSettings* target)
{
    MqttSettings& mqtt = *target;
    const QString clientIdKey = QStringLiteral("mqtt/client_id");
    if (settings.contains(clientIdKey)) {
        mqtt.clientId = settings::settingText(settings, clientIdKey).trimmed();
        if (mqtt.clientId.isEmpty() || mqtt.clientId.toUtf8().size() > 256 || !isTopicLevel(mqtt.clientId))
            return invalidValue(QStringLiteral("mqtt"), QStringLiteral("client_id"), mqtt.clientId,
                                QStringLiteral("de 1 a 256 caracteres, sem /, + nem #"));
    }

    const QString prefixKey = QStringLiteral("mqtt/topic_prefix");
    if (settings.contains(prefixKey)) {
        mqtt.topicPrefix = settings::settingText(settings, prefixKey).trimmed();
        const QStringList levels = mqtt.topicPrefix.split(QLatin1Char('/'));
        for (const QString& level : levels) {
            if (!isTopicLevel(level))
                return invalidValue(QStringLiteral("mqtt"), QStringLiteral("topic_prefix"), mqtt.topicPrefix,
                                    QStringLiteral("níveis separados por /, sem vazios, + nem #"));
        }
    }

    mqtt.username = settings::settingText(settings, QStringLiteral("mqtt/username")).trimmed();
    const QDir base(baseDir);
    QString error;
    const auto fileKey = [&](const char* key, QString* file) {
        const QString value = settings::settingText(settings, QStringLiteral("mqtt/") + QLatin1String(key)).trimmed();
        if (value.isEmpty())
            return true;
        *file = QDir::cleanPath(base.absoluteFilePath(value));
        if (QFile::exists(*file))
            return true;
        error = QStringLiteral("Arquivo não encontrado em [mqtt] %1=%2")
                    .arg(QLatin1String(key), settings::printableExcerpt(value, 60));
        return false;
    };
    if (!fileKey("password_file", &mqtt.passwordFile) || !fileKey("ca_file", &mqtt.caFile) ||
        !fileKey("cert_file", &mqtt.certFile) || !fileKey("key_file", &mqtt.keyFile))
        return error;
    if (!mqtt.passwordFile.isEmpty() && mqtt.username.isEmpty())
        return QStringLiteral("[mqtt] password_file= precisa de username=");
    if (mqtt.certFile.isEmpty() != mqtt.keyFile.isEmpty())
        return QStringLiteral("[mqtt] cert_file= e key_file= vão juntos");
    if (!mqtt.broker.tls && !(mqtt.caFile.isEmpty() && mqtt.certFile.isEmpty()))
        return QStringLiteral("[mqtt] ca_file=, cert_file= e key_file= valem só com um endereço mqtts://");

    const QString maxPacketKey = QStringLiteral("mqtt/max_packet");
    if (settings.contains(maxPacketKey)) {
        const QString text = settings::settingText(settings, maxPacketKey).trimmed();
        bool ok = false;
        const qint64 bytes = text.toLongLong(&ok);
        if (!ok || bytes < kLeastMaxPacketBytes || bytes > kMostMaxPacketBytes)
            return invalidValue(QStringLiteral("mqtt"), QStringLiteral("max_packet"), text,
                                QStringLiteral("bytes, de %1 a %2").arg(kLeastMaxPacketBytes).arg(kMostMaxPacketBytes));
        mqtt.maxPacketBytes = bytes;
    }

    const QString protocolKey = QStringLiteral("mqtt/protocol");
    if (settings.contains(protocolKey)) {
        const QString protocol = settings::settingText(settings, protocolKey).trimmed();
        if (protocol == QLatin1String("5"))
            mqtt.protocol = 5;
        else if (protocol == QLatin1String("3.1.1"))
            mqtt.protocol = 4;
        else
            return invalidValue(QStringLiteral("mqtt"), QStringLiteral("protocol"), protocol,
                                QStringLiteral("use 5 ou 3.1.1"));
    }
    return QString();
}

}  // namespace bina::publish
