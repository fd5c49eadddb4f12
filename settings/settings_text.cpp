#include "settings/settings_text.h"

#include <QSettings>
#include <QStringList>

namespace bina::settings {

QString settingText(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
}

}  // namespace bina::settings
