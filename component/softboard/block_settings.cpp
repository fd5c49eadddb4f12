#include "component/softboard/block_settings.h"

#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QSettings>

#include <algorithm>

namespace bina::softboard {

namespace {

QString invalid(const QString& key, const QString& text, const QString& use)
{
    const qsizetype slash = key.indexOf(u'/');
    return QStringLiteral("Valor inválido em [%1] %2=%3 (%4)")
        .arg(key.left(slash), key.mid(slash + 1), settings::printableExcerpt(text, 60), use);
}

QString readBool(const QSettings& settings, const QString& key, bool& value)
{
    if (!settings.contains(key))
        return {};
    const QString text = settings::settingText(settings, key).trimmed().toLower();
    if (text != QLatin1String("true") && text != QLatin1String("false"))
        return invalid(key, text, QStringLiteral("use true ou false"));
    value = text == QLatin1String("true");
    return {};
}

QString readInt(const QSettings& settings, const QString& key, int lo, int hi, int& value)
{
    if (!settings.contains(key))
        return {};
    const QString text = settings::settingText(settings, key).trimmed();
    bool ok = false;
    const int read = text.toInt(&ok);
    if (!ok || read < lo || read > hi)
        return invalid(key, text, QStringLiteral("use %1 a %2").arg(lo).arg(hi));
    value = read;
    return {};
}

}  // namespace

bool BlockConfig::any() const
{
    return enabled && std::find(hangUpPorts.begin(), hangUpPorts.end(), true) != hangUpPorts.end();
}

QString readBlockSettings(const QSettings& settings, int portCount, BlockConfig& config)
{
    config = BlockConfig{};
    for (const QString& error : {readBool(settings, QStringLiteral("block/enabled"), config.enabled),
                                 readBool(settings, QStringLiteral("block/allow_contacts"), config.allowContacts),
                                 readInt(settings, QStringLiteral("block/wait_rings"), 1, kMaxWaitRings,
                                         config.waitRings),
                                 readInt(settings, QStringLiteral("block/hold_ms"), kMinHoldMs, kMaxHoldMs,
                                         config.holdMs)}) {
        if (!error.isEmpty())
            return error;
    }
    config.hangUpPorts.assign(static_cast<std::size_t>(portCount), false);
    for (int n = 1; n <= portCount; ++n) {
        const QString key = QStringLiteral("port%1/block").arg(n);
        if (!settings.contains(key))
            continue;
        const QString text = settings::settingText(settings, key).trimmed().toLower();
        if (text != QLatin1String("off") && text != QLatin1String("hangup"))
            return invalid(key, text, QStringLiteral("use off ou hangup"));
        config.hangUpPorts[n - 1] = text == QLatin1String("hangup");
    }
    return {};
}

}  // namespace bina::softboard
