#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace bina::settings {

// An address a server of bina-board listens on, as softboard.ini writes it.
struct ListenText {
    QString address;  // a numeric IPv4 or IPv6 address (no brackets)
    quint16 port = 0;
};

// "PORT" (on 127.0.0.1), ":PORT", "ADDRESS:PORT", "[V6]:PORT"; with a `defaultPort`, also
// "ADDRESS" and "[V6]" alone. Names are refused (a server listens on an address), and so is an
// IPv6 address without brackets or with a zone. Port 0 means any free port.
std::optional<ListenText> parseListenText(const QString& text, std::optional<quint16> defaultPort = std::nullopt);

// Splits "HOST:PORT", "[V6]:PORT", "HOST" or ":PORT"; the host without brackets, the port empty
// when not given. Nullopt for a stray bracket or colon.
struct HostPort {
    QString host;
    QString port;
};
std::optional<HostPort> splitHostPort(const QString& text);

// A decimal port, 1..65535 (0 too with `allowZero`).
std::optional<quint16> parsePort(QStringView text, bool allowZero);

}  // namespace bina::settings
