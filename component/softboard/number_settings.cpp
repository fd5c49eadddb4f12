#include "component/softboard/number_settings.h"

#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QSettings>

namespace bina::softboard {

namespace {

// An area code, or an error naming the key; `section` as written in the file.
QString readAreaCode(const QSettings& settings, const QString& section, QString& areaCode)
{
    const QString key = section + QStringLiteral("/ddd");
    if (!settings.contains(key))
        return {};
    const QString text = settings::settingText(settings, key).trimmed();
    if (!numbers::isAreaCode(text))
        return QStringLiteral("Valor inválido em [%1] ddd=%2 (use o código de área com 2 algarismos, como 11 ou 48)")
            .arg(section, settings::printableExcerpt(text, 60));
    areaCode = text;
    return {};
}

}  // namespace

numbers::LocalArea NumberingConfig::forPort(int port) const
{
    numbers::LocalArea area = board;
    if (port >= 1 && port <= static_cast<int>(portAreaCodes.size()) && !portAreaCodes[port - 1].isEmpty())
        area.areaCode = portAreaCodes[port - 1];
    return area;
}

QString readNumberingSettings(const QSettings& settings, int portCount, NumberingConfig& config)
{
    config = NumberingConfig{};
    const QString countryKey = QStringLiteral("board/country");
    if (settings.contains(countryKey)) {
        const QString country = settings::settingText(settings, countryKey).trimmed().toUpper();
        if (!numbers::isKnownCountry(country))
            return QStringLiteral("Valor inválido em [board] country=%1 (use o código ISO do país, como BR)")
                .arg(settings::printableExcerpt(settings::settingText(settings, countryKey), 60));
        config.board.country = country;
    }
    if (QString error = readAreaCode(settings, QStringLiteral("board"), config.board.areaCode); !error.isEmpty())
        return error;
    config.portAreaCodes.resize(static_cast<std::size_t>(portCount));
    for (int n = 1; n <= portCount; ++n) {
        if (QString error = readAreaCode(settings, QStringLiteral("port%1").arg(n), config.portAreaCodes[n - 1]);
            !error.isEmpty())
            return error;
    }
    return {};
}

}  // namespace bina::softboard
