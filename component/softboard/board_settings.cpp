#include "component/softboard/board_settings.h"

#include "component/return_codes.h"
#include "settings/printable_text.h"
#include "settings/settings_file.h"
#include "settings/settings_scan.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace bina::softboard {

namespace {

BoardSettingsResult invalid(const QString& message)
{
    BoardSettingsResult result;
    result.code = code::kInvalidSettings;
    result.message = message;
    return result;
}

// A value as the file holds it, fit for a message.
QString shownValue(const QSettings& settings, const QString& key)
{
    return settings::printableExcerpt(settings::settingText(settings, key), 60);
}

// Short enough to follow the success text in the board's 256-byte buffer.
QString noticeFor(const settings::SettingsScan& scan, const QString& fileName)
{
    constexpr qsizetype kBudget = 170;
    if (scan.problems.isEmpty())
        return {};
    QString notice = QStringLiteral("Não entendido em %1: ").arg(settings::printableExcerpt(fileName, 30));
    int left = scan.unnamed + static_cast<int>(scan.problems.size());
    for (qsizetype i = 0; i < scan.problems.size(); ++i) {
        if (i > 0 && notice.size() + scan.problems[i].size() > kBudget)
            break;
        notice += (i > 0 ? QStringLiteral("; ") : QString()) + scan.problems[i];
        --left;
    }
    if (left > 0)
        notice += QStringLiteral(" e mais %1").arg(left);
    return notice;
}

// The value's bytes as written, when they read as the text QSettings gave: it decodes the file
// as UTF-8, so a file name in another encoding (Latin-1 "gravação.wav") would otherwise reach
// the board with U+FFFD in place of its bytes. Only quotes are taken out; a value written any
// other way QSettings reads differently (escapes, spaces after commas) keeps QSettings' text.
QByteArray writtenBytes(const settings::SettingsScan& scan, const QString& key, const QString& text)
{
    const QByteArray bytes = QByteArray(scan.written.value(key)).replace('"', QByteArray()).trimmed();
    return QString::fromUtf8(bytes) == text ? bytes : QFile::encodeName(text);
}

// Joined as bytes: QDir would take a name starting with ":" for one of Qt's resources. Latin-1
// maps each byte to one character and back, so cleanPath tidies it without decoding it.
QByteArray absoluteFileName(const QDir& base, const QByteArray& name)
{
    const QByteArray joined = name.startsWith('/') ? name : QFile::encodeName(base.absolutePath()) + '/' + name;
    return QDir::cleanPath(QString::fromLatin1(joined)).toLatin1();
}

}  // namespace

QString defaultSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/bina/softboard.ini");
}

BoardSettingsResult readBoardSettings(const QString& path)
{
    return readBoardSettings(*settings::SettingsFile::read(path, kMaxSettingsFileBytes));
}

BoardSettingsResult readBoardSettings(const settings::SettingsFile& file)
{
    BoardSettingsResult result;
    const QString& path = file.path();
    const QFileInfo info(path);
    switch (file.status()) {
    case settings::SettingsFile::Status::Missing:
        result.config.ports.resize(kDefaultPortCount);
        result.config.record = defaultRecordConfig();
        result.config.numbering.portAreaCodes.resize(kDefaultPortCount);
        result.config.block.hangUpPorts.resize(kDefaultPortCount);
        return result;
    case settings::SettingsFile::Status::Unreadable:
        return invalid(QStringLiteral("Arquivo de configuração ilegível: %1").arg(settings::printableExcerpt(path)));
    case settings::SettingsFile::Status::TooLarge:
        return invalid(QStringLiteral("Arquivo de configuração grande demais: %1 (máximo %2 bytes)")
                           .arg(settings::printableExcerpt(path), QString::number(kMaxSettingsFileBytes)));
    case settings::SettingsFile::Status::Read:
        break;
    }
    const settings::SettingsScan scan = settings::scanSettingsText(file.bytes());
    if (!scan.refusal.isEmpty())
        return invalid(QStringLiteral("%1: %2").arg(scan.refusal, settings::printableExcerpt(path)));

    const QSettings& settings = file.ini();
    if (settings.status() != QSettings::NoError)
        return invalid(
            QStringLiteral("Arquivo de configuração com erro de formato: %1").arg(settings::printableExcerpt(path)));

    int portCount = kDefaultPortCount;
    const QString portsKey = QStringLiteral("board/ports");
    if (settings.contains(portsKey)) {
        bool ok = false;
        portCount = settings::settingText(settings, portsKey).trimmed().toInt(&ok);
        if (!ok || portCount < 1 || portCount > kMaxPortCount)
            return invalid(QStringLiteral("Valor inválido em [board] ports=%1 (use 1 a %2)")
                               .arg(shownValue(settings, portsKey), QString::number(kMaxPortCount)));
    }

    const QDir base = info.absoluteDir();
    if (const QString error = readRecordSettings(settings, base, result.config.record); !error.isEmpty())
        return invalid(error);
    if (const QString error = readNumberingSettings(settings, portCount, result.config.numbering); !error.isEmpty())
        return invalid(error);
    if (const QString error = readBlockSettings(settings, portCount, result.config.block); !error.isEmpty())
        return invalid(error);
    const publish::MqttSettingsResult mqtt = publish::readMqttSettings(settings, base.path());
    if (!mqtt.error.isEmpty())
        return invalid(mqtt.error);
    result.config.mqtt = mqtt.mqtt;
    publish::WebhookSettingsResult webhooks = publish::readWebhookSettings(settings, base.path());
    if (!webhooks.error.isEmpty())
        return invalid(webhooks.error);
    result.config.webhooks = std::move(webhooks.webhooks);
    result.config.ports.resize(portCount);
    for (int n = 1; n <= portCount; ++n) {
        PortSourceConfig& port = result.config.ports[n - 1];
        const QString group = QStringLiteral("port%1/").arg(n);

        const QString sourceKey = group + QStringLiteral("source");
        const QString source =
            settings.contains(sourceKey) ? settings::settingText(settings, sourceKey).trimmed() : QStringLiteral("sim");
        if (source == QLatin1String("sim")) {
            port.kind = PortSourceConfig::Kind::Sim;
        } else if (source == QLatin1String("none")) {
            port.kind = PortSourceConfig::Kind::None;
        } else if (source.startsWith(QLatin1String("wav:")) && source.size() > 4) {
            port.kind = PortSourceConfig::Kind::Wav;
            port.wavFile = absoluteFileName(base, writtenBytes(scan, sourceKey, source).mid(4));
        } else if (source.startsWith(QLatin1String("capture:")) && !source.mid(8).trimmed().isEmpty()) {
            port.kind = PortSourceConfig::Kind::Capture;
            port.device = source.mid(8).trimmed();
        } else {
            return invalid(
                QStringLiteral(
                    "Fonte desconhecida em [port%1] source=%2 (use sim, wav:ARQUIVO, capture:DISPOSITIVO ou none)")
                    .arg(QString::number(n), shownValue(settings, sourceKey)));
        }

        const QString loopKey = group + QStringLiteral("loop");
        if (settings.contains(loopKey)) {
            const QString loop = settings::settingText(settings, loopKey).trimmed().toLower();
            if (loop != QLatin1String("true") && loop != QLatin1String("false"))
                return invalid(QStringLiteral("Valor inválido em [port%1] loop=%2 (use true ou false)")
                                   .arg(QString::number(n), shownValue(settings, loopKey)));
            port.loop = loop == QLatin1String("true");
        }
    }
    result.notice = noticeFor(scan, info.fileName());
    return result;
}

}  // namespace bina::softboard
