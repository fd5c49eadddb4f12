#include "component/softboard/record_settings.h"

#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

namespace bina::softboard {

namespace {

// A whole number in 0..max, or an error naming the key.
QString readCount(const QSettings& settings, const QString& key, std::int64_t max, std::int64_t& value)
{
    if (!settings.contains(key))
        return {};
    const QString text = settings::settingText(settings, key).trimmed();
    bool ok = false;
    const qlonglong read = text.toLongLong(&ok);
    if (!ok || read < 0 || read > max) {
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        return QStringLiteral("Valor inválido em [%1] %2=%3 (use 0 a %4; 0 = sem limite)")
            .arg(key.left(slash), key.mid(slash + 1), settings::printableExcerpt(text, 60), QString::number(max));
    }
    value = read;
    return {};
}

}  // namespace

QString defaultRecordPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/bina/calls.sqlite");
}

RecordConfig defaultRecordConfig()
{
    RecordConfig config;
    config.boardId = QSysInfo::machineHostName();
    config.databasePath = defaultRecordPath();
    return config;
}

QString readRecordSettings(const QSettings& settings, const QDir& base, RecordConfig& config)
{
    config = defaultRecordConfig();
    const QString idKey = QStringLiteral("board/id");
    if (settings.contains(idKey)) {
        const QString id = settings::settingText(settings, idKey).trimmed();
        if (id.isEmpty() || id.size() > 64 || settings::printableExcerpt(id, 64) != id)
            return QStringLiteral("Valor inválido em [board] id=%1 (use um nome de 1 a 64 caracteres visíveis)")
                .arg(settings::printableExcerpt(id, 60));
        config.boardId = id;
    }
    const QString databaseKey = QStringLiteral("record/database");
    if (settings.contains(databaseKey)) {
        const QString database = settings::settingText(settings, databaseKey).trimmed();
        if (database.isEmpty())
            return QStringLiteral("Valor vazio em [record] database= (use um caminho de arquivo ou none)");
        config.databasePath =
            database == QLatin1String("none") ? QString() : QDir::cleanPath(base.absoluteFilePath(database));
    }
    std::int64_t days = config.keepDays;
    if (QString error = readCount(settings, QStringLiteral("record/keep_days"), kMaxKeepDays, days); !error.isEmpty())
        return error;
    config.keepDays = static_cast<int>(days);
    return readCount(settings, QStringLiteral("record/keep_calls"), kMaxKeepCalls, config.keepCalls);
}

}  // namespace bina::softboard
