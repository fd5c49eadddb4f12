#include "component/remote/remote_settings.h"

#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <atomic>
#include <cmath>

namespace bina::remote {

namespace {

// One per board object: two windows in one program must not take each other's place either.
QString ownClientId()
{
    static std::atomic<int> made{0};
    return QStringLiteral("bina-janela-%1-%2-%3")
        .arg(publish::defaultBoardId())
        .arg(QCoreApplication::applicationPid())
        .arg(++made);
}

}  // namespace

std::optional<RemoteSettings> readRemoteSettings(const QString& path)
{
    const QSettings settings(path, QSettings::IniFormat);
    const QString url = settings::settingText(settings, QStringLiteral("board/remote")).trimmed();
    if (url.isEmpty())
        return std::nullopt;

    RemoteSettings result;
    const auto invalid = [&](const QString& key, const QString& text, const QString& hint) {
        result.error =
            QStringLiteral("Valor inválido em %1=%2 (%3)").arg(key, settings::printableExcerpt(text, 60), hint);
        return result;
    };
    QString why;
    if (!publish::parseBrokerUrl(url, &result.mqtt.broker, &why))
        return invalid(QStringLiteral("[board] remote"), url, why);
    result.boardId = result.mqtt.broker.path;
    if (!publish::isTopicLevel(result.boardId))
        return invalid(QStringLiteral("[board] remote"), url, QStringLiteral("use mqtt://ENDEREÇO:PORTA/ID_DA_PLACA"));

    result.error = publish::readMqttLogin(settings, QFileInfo(path).absolutePath(), &result.mqtt);
    if (!result.error.isEmpty())
        return result;
    if (result.mqtt.protocol != 5) {
        result.error = QStringLiteral("A placa remota precisa de [mqtt] protocol=5 (pedido e resposta do MQTT 5)");
        return result;
    }
    if (!settings.contains(QStringLiteral("mqtt/topic_prefix")))
        result.mqtt.topicPrefix = QStringLiteral("bina/") + result.boardId;
    if (!settings.contains(QStringLiteral("mqtt/client_id")))
        result.mqtt.clientId = ownClientId();

    const QString timeout = settings::settingText(settings, QStringLiteral("mqtt/timeout")).trimmed();
    if (!timeout.isEmpty()) {
        bool ok = false;
        const double seconds = timeout.toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds < 0.1 || seconds > 60)
            return invalid(QStringLiteral("[mqtt] timeout"), timeout, QStringLiteral("segundos, de 0.1 a 60"));
        result.timeoutMs = static_cast<int>(std::lround(seconds * 1000));
    }
    result.mqtt.configured = true;
    return result;
}

}  // namespace bina::remote
