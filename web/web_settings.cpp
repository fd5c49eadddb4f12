#include "web/web_settings.h"

#include "settings/listen_address.h"
#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace bina::web {

WebSettingsResult readWebSettings(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    const QSettings settings(path, QSettings::IniFormat);
    return readWebSettings(settings, QFileInfo(path).absolutePath());
}

WebSettingsResult readWebSettings(const QSettings& settings, const QString& folder)
{
    WebSettingsResult result;
    const auto value = [&](const char* key) {
        return settings::settingText(settings, QStringLiteral("web/") + QLatin1String(key)).trimmed();
    };
    const auto fail = [&](const char* key, const QString& hint) {
        result.error = QStringLiteral("Valor inválido em [web] %1=%2 (%3)")
                           .arg(QLatin1String(key), settings::printableExcerpt(value(key), 60), hint);
        result.settings = WebSettings{};
        return result;
    };
    const QDir base(folder);
    WebSettings& web = result.settings;
    const auto file = [&](const char* key, QString* target) {
        if (value(key).isEmpty())
            return true;
        *target = QDir::cleanPath(base.absoluteFilePath(value(key)));
        return QFileInfo(*target).isFile();
    };
    if (!file("cert_file", &web.certFile))
        return fail("cert_file", QStringLiteral("arquivo não encontrado"));
    if (!file("key_file", &web.keyFile))
        return fail("key_file", QStringLiteral("arquivo não encontrado"));
    if (web.certFile.isEmpty() != web.keyFile.isEmpty())
        return fail(web.certFile.isEmpty() ? "cert_file" : "key_file",
                    QStringLiteral("cert_file= e key_file= vão juntos"));
    if (!value("screen_pop_url").isEmpty()) {
        const QUrl url(value("screen_pop_url"), QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            url.host().isEmpty())
            return fail("screen_pop_url", QStringLiteral("use um endereço http:// ou https://"));
        web.screenPopUrl = value("screen_pop_url");
    }
    if (settings.contains(QStringLiteral("web/listen"))) {
        const auto listen = settings::parseListenText(value("listen"), kDefaultPort);
        if (!listen)
            return fail("listen", QStringLiteral("use ENDEREÇO:PORTA, por exemplo 127.0.0.1:8433"));
        web.address = listen->address;
        web.port = listen->port;
    }
    return result;
}

}  // namespace bina::web
