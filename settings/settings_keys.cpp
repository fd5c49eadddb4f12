#include "settings/settings_keys.h"

#include <QString>

namespace bina::settings {

namespace {

constexpr std::string_view kPortSection = "port#";

// Adding a key to the settings file: add its line here.
// clang-format off
constexpr SettingsKey kKeys[] = {
    {"board", "ports"},
    {"board", "id"},
    {"board", "remote"},

    {"port#", "source"},
    {"port#", "loop"},
    {"port#", "twist1"},
    {"port#", "twist2"},
    {"port#", "threshold"},
    {"port#", "signalling"},
    {"port#", "fsk"},
    {"port#", "monitor"},
    {"port#", "label"},

    {"record", "database"},
    {"record", "keep_days"},
    {"record", "keep_calls"},

    {"mqtt", "url"},
    {"mqtt", "client_id"},
    {"mqtt", "topic_prefix"},
    {"mqtt", "username"},
    {"mqtt", "password_file"},
    {"mqtt", "ca_file"},
    {"mqtt", "cert_file"},
    {"mqtt", "key_file"},
    {"mqtt", "protocol"},
    {"mqtt", "timeout"},

    {"ncid", "listen"},
    {"ncid", "send_log"},
    {"ncid", "log_lines"},
    {"ncid", "gateway"},
    {"ncid", "gateway_backlog_hours"},
};
// clang-format on

bool isPortSection(QStringView section)
{
    const QStringView prefix = u"port";
    if (!section.startsWith(prefix) || section.size() == prefix.size() || section[prefix.size()] == u'0')
        return false;
    const QStringView digits = section.mid(prefix.size());
    if (digits.size() > 4)
        return false;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return digits.toInt() <= kMaxPortCount;
}

// The table's name for the section as written in the file.
bool matches(std::string_view pattern, QStringView section)
{
    if (pattern == kPortSection)
        return isPortSection(section);
    return section == QLatin1StringView(pattern.data(), static_cast<qsizetype>(pattern.size()));
}

}  // namespace

std::span<const SettingsKey> settingsKeys()
{
    return kKeys;
}

bool isKnownSection(QStringView section)
{
    for (const SettingsKey& known : kKeys) {
        if (matches(known.section, section))
            return true;
    }
    return false;
}

bool isKnownKey(QStringView section, QStringView key)
{
    for (const SettingsKey& known : kKeys) {
        if (matches(known.section, section) &&
            key == QLatin1StringView(known.key.data(), static_cast<qsizetype>(known.key.size())))
            return true;
    }
    return false;
}

}  // namespace bina::settings
