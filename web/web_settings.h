#pragma once

#include <QString>

class QSettings;

#include <optional>

namespace bina::web {

inline constexpr quint16 kDefaultPort = 8433;

// The call panel's part of softboard.ini:
//   [web] listen=[ADDRESS][:PORT]   the panel, off when absent (a port alone: 127.0.0.1; an
//                                   address alone: port 8433)
//         cert_file= key_file=      HTTPS with this certificate chain and key (PEM), both or none
//         screen_pop_url=URL        http(s) template shown as a button on the current call:
//                                   {e164} {numero} {nome} {porta}, each URL-encoded
// Relative file names are taken from the settings file's folder.
struct WebSettings {
    QString address;  // numeric; empty when the panel is off
    quint16 port = kDefaultPort;
    QString certFile;
    QString keyFile;
    QString screenPopUrl;

    bool enabled() const { return !address.isEmpty(); }
    bool tls() const { return !certFile.isEmpty(); }
};

struct WebSettingsResult {
    QString error;  // Portuguese, naming the key; empty when usable
    WebSettings settings;
};

// A missing file gives the panel off.
WebSettingsResult readWebSettings(const QString& path);
// From the settings as read; relative file names are taken from `folder`.
WebSettingsResult readWebSettings(const QSettings& settings, const QString& folder);

}  // namespace bina::web
