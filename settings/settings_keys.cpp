#include "settings/settings_keys.h"

#include <QString>

namespace bina::settings {

namespace {

// Adding a key to the settings file: add its line here. A section is written as in the file, or
// as a pattern for a family of sections: "port#" is "port" and a port number, "NAME.*" (say
// "webhook.*") is "NAME." and a name of letters, digits, '_' or '-'.
// clang-format off
constexpr SettingsKey kKeys[] = {
    {"board", "ports"},
    {"board", "id"},
    {"board", "remote"},
    {"board", "ddd"},
    {"board", "country"},

    {"port#", "source"},
    {"port#", "loop"},
    {"port#", "twist1"},
    {"port#", "twist2"},
    {"port#", "threshold"},
    {"port#", "signalling"},
    {"port#", "fsk"},
    {"port#", "monitor"},
    {"port#", "label"},
    {"port#", "ddd"},
    {"port#", "block"},

    {"record", "database"},
    {"record", "keep_days"},
    {"record", "keep_calls"},

    {"block", "enabled"},
    {"block", "allow_contacts"},
    {"block", "wait_rings"},
    {"block", "hold_ms"},

    {"mqtt", "url"},
    {"mqtt", "client_id"},
    {"mqtt", "topic_prefix"},
    {"mqtt", "username"},
    {"mqtt", "password_file"},
    {"mqtt", "ca_file"},
    {"mqtt", "cert_file"},
    {"mqtt", "key_file"},
    {"mqtt", "protocol"},
    {"mqtt", "max_packet"},
    {"mqtt", "commands_username"},
    {"mqtt", "commands_password_file"},
    {"mqtt", "timeout"},
    {"mqtt", "central_topic"},

    {"webhook", "url"},
    {"webhook", "events"},
    {"webhook", "secret_file"},
    {"webhook", "timeout"},
    {"webhook", "ca_file"},
    {"webhook", "backlog_hours"},
    {"webhook.*", "url"},
    {"webhook.*", "events"},
    {"webhook.*", "secret_file"},
    {"webhook.*", "timeout"},
    {"webhook.*", "ca_file"},
    {"webhook.*", "backlog_hours"},

    {"ncid", "listen"},
    {"ncid", "send_log"},
    {"ncid", "log_lines"},
    {"ncid", "gateway"},
    {"ncid", "gateway_backlog_hours"},
    {"ncid", "max_clients"},
    {"ncid", "jobs"},
    {"ncid", "jobs_from"},
    {"ncid", "gateways_from"},
    {"ncid", "max_clients_per_address"},

    {"web", "listen"},
    {"web", "cert_file"},
    {"web", "key_file"},
    {"web", "screen_pop_url"},
};
// clang-format on

// A port number: 1..kMaxPortCount without leading zeros.
bool isPortNumber(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 4 || digits[0] == u'0')
        return false;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return digits.toInt() <= kMaxPortCount;
}

// The name of one section of a family: what tells "[webhook.loja]" from "[webhook.casa]".
bool isSectionName(QStringView name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_' && c != u'-')
            return false;
    }
    return true;
}

QLatin1StringView latin1(std::string_view text)
{
    return QLatin1StringView(text.data(), static_cast<qsizetype>(text.size()));
}

// The table's name for the section as written in the file.
bool matches(std::string_view pattern, QStringView section)
{
    if (pattern.ends_with('#')) {
        const auto prefix = latin1(pattern.substr(0, pattern.size() - 1));
        return section.startsWith(prefix) && isPortNumber(section.sliced(prefix.size()));
    }
    if (pattern.ends_with(".*")) {
        const auto prefix = latin1(pattern.substr(0, pattern.size() - 1));
        return section.startsWith(prefix) && isSectionName(section.sliced(prefix.size()));
    }
    return section == latin1(pattern);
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
        if (matches(known.section, section) && key == latin1(known.key))
            return true;
    }
    return false;
}

}  // namespace bina::settings
