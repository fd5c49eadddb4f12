#include "settings/listen_address.h"

#include <arpa/inet.h>

namespace bina::settings {

namespace {

bool isNumericAddress(const QString& host)
{
    const QByteArray bytes = host.toLatin1();
    unsigned char buffer[16];
    return host.size() == bytes.size() && (inet_pton(AF_INET, bytes.constData(), buffer) == 1 ||
                                           inet_pton(AF_INET6, bytes.constData(), buffer) == 1);
}

}  // namespace

std::optional<quint16> parsePort(QStringView text, bool allowZero)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535 || (port == 0 && !allowZero) || text.startsWith(u'+'))
        return std::nullopt;
    return static_cast<quint16>(port);
}

std::optional<HostPort> splitHostPort(const QString& text)
{
    HostPort parts;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        parts.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            parts.port = rest.mid(1);
            if (parts.port.isEmpty())
                return std::nullopt;
        }
        return parts;
    }
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        parts.host = text;
        return parts;
    }
    if (text.indexOf(QLatin1Char(':')) != colon)
        return std::nullopt;  // an IPv6 address needs its brackets
    parts.host = text.left(colon);
    parts.port = text.mid(colon + 1);
    if (parts.port.isEmpty())
        return std::nullopt;
    return parts;
}

std::optional<ListenText> parseListenText(const QString& text, std::optional<quint16> defaultPort)
{
    const QString trimmed = text.trimmed();
    const QString loopback = QStringLiteral("127.0.0.1");
    // A bare number is a port on the loopback.
    if (!trimmed.contains(QLatin1Char(':')) && !trimmed.startsWith(QLatin1Char('['))) {
        if (const auto port = parsePort(trimmed, true))
            return ListenText{loopback, *port};
        if (!defaultPort || !isNumericAddress(trimmed))
            return std::nullopt;
        return ListenText{trimmed, *defaultPort};
    }
    const auto parts = splitHostPort(trimmed);
    if (!parts || (parts->port.isEmpty() && !defaultPort))
        return std::nullopt;
    quint16 port = defaultPort.value_or(0);
    if (!parts->port.isEmpty()) {
        const auto given = parsePort(parts->port, true);
        if (!given)
            return std::nullopt;
        port = *given;
    }
    if (parts->host.isEmpty())
        return parts->port.isEmpty() ? std::nullopt : std::optional(ListenText{loopback, port});
    if (!isNumericAddress(parts->host))
        return std::nullopt;
    return ListenText{parts->host, port};
}

}  // namespace bina::settings
