#include "web/web_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bina::web;

namespace {

// A new file each time: QSettings keeps what it read of a path for a moment.
QString writeIni(const QTemporaryDir& dir, const QByteArray& text)
{
    static int count = 0;
    const QString path = dir.filePath(QStringLiteral("softboard%1.ini").arg(++count));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

}  // namespace

TEST(WebSettings, ListenAddresses)
{
    struct Case {
        const char* listen;
        const char* address;  // nullptr: refused
        int port;
    } cases[] = {
        {"8433", "127.0.0.1", 8433},
        {"9000", "127.0.0.1", 9000},
        {"0", "127.0.0.1", 0},
        {"127.0.0.1", "127.0.0.1", kDefaultPort},
        {"0.0.0.0", "0.0.0.0", kDefaultPort},
        {"192.168.0.5:8080", "192.168.0.5", 8080},
        {":8434", "127.0.0.1", 8434},
        {"[::1]", "::1", kDefaultPort},
        {"[::]:8433", "::", 8433},
        {"::1", nullptr, 0},
        {"localhost", nullptr, 0},
        {"localhost:8433", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1:70000", nullptr, 0},
        {"", nullptr, 0},
        {"[::1", nullptr, 0},
    };
    const QTemporaryDir dir;
    for (const Case& c : cases) {
        const WebSettingsResult result = readWebSettings(writeIni(dir, QByteArray("[web]\nlisten=") + c.listen + "\n"));
        if (!c.address) {
            EXPECT_FALSE(result.error.isEmpty()) << c.listen;
            EXPECT_TRUE(result.error.contains(QLatin1String("[web] listen="))) << qPrintable(result.error);
            EXPECT_FALSE(result.settings.enabled()) << c.listen;
            continue;
        }
        EXPECT_TRUE(result.error.isEmpty()) << c.listen << ": " << qPrintable(result.error);
        EXPECT_EQ(result.settings.address, QString::fromLatin1(c.address)) << c.listen;
        EXPECT_EQ(result.settings.port, c.port) << c.listen;
    }
}

TEST(WebSettings, OffUnlessListenIsSet)
{
    const QTemporaryDir dir;
    EXPECT_FALSE(readWebSettings(dir.filePath(QStringLiteral("none.ini"))).settings.enabled());
    const WebSettingsResult noListen = readWebSettings(writeIni(dir, "[web]\nscreen_pop_url=https://crm/x?t={e164}\n"));
    EXPECT_TRUE(noListen.error.isEmpty());
    EXPECT_FALSE(noListen.settings.enabled());
}

TEST(WebSettings, CertificatesAndScreenPop)
{
    const QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("cert.pem"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("key.pem"))).open(QIODevice::WriteOnly);
    struct Case {
        const char* lines;
        const char* errorKey;  // nullptr: fine
    } cases[] = {
        {"cert_file=cert.pem\nkey_file=key.pem\n", nullptr},
        {"cert_file=cert.pem\n", "key_file"},
        {"key_file=key.pem\n", "cert_file"},
        {"cert_file=missing.pem\nkey_file=key.pem\n", "cert_file"},
        {"screen_pop_url=https://crm.example/clientes?tel={e164}&nome={nome}\n", nullptr},
        {"screen_pop_url=http://10.0.0.2/ficha/{numero}\n", nullptr},
        {"screen_pop_url=javascript:alert(1)\n", "screen_pop_url"},
        {"screen_pop_url=/relativo\n", "screen_pop_url"},
    };
    for (const Case& c : cases) {
        const WebSettingsResult result =
            readWebSettings(writeIni(dir, QByteArray("[web]\nlisten=8433\n") + c.lines));
        if (!c.errorKey) {
            EXPECT_TRUE(result.error.isEmpty()) << c.lines << qPrintable(result.error);
            continue;
        }
        EXPECT_TRUE(result.error.contains(QStringLiteral("[web] %1=").arg(QLatin1String(c.errorKey))))
            << c.lines << qPrintable(result.error);
    }
    const WebSettingsResult tls =
        readWebSettings(writeIni(dir, "[web]\nlisten=8433\ncert_file=cert.pem\nkey_file=key.pem\n"));
    EXPECT_TRUE(tls.settings.tls());
    EXPECT_EQ(tls.settings.certFile, dir.filePath(QStringLiteral("cert.pem")));
}
