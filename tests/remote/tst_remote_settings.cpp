#include "component/remote/remote_settings.h"
#include "publish/mqtt_settings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A value written in softboard.ini reaches the window's log when it is refused: whatever it holds,
// the message quotes it on one line that cannot steer a terminal or turn the text around.
struct QuotedCase {
    const char* name;
    const char* ini;  // QSettings' escapes: \r, \x1b, \x202e
    const char* key;  // the key the message names
    bool remote;      // read as the remote board does, else as publishing does
};

class RefusedValues : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(RefusedValues, AreQuotedWithoutControlOrBidiCharacters)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("softboard.ini"));
    std::ofstream(path.toStdString()) << GetParam().ini;
    QString error;
    if (GetParam().remote) {
        const auto settings = bina::remote::readRemoteSettings(path);
        ASSERT_TRUE(settings.has_value());
        error = settings->error;
    } else {
        const QSettings settings(path, QSettings::IniFormat);
        error = bina::publish::readMqttSettings(settings, dir.path()).error;
    }
    ASSERT_TRUE(error.contains(QString::fromUtf8(GetParam().key))) << error.toStdString();
    for (const QChar c : error) {
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() < 0xa0) &&
                    c.unicode() != 0x202e && c.unicode() != 0x2066)
            << "U+" << std::hex << static_cast<unsigned>(c.unicode()) << " in " << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedValues,
    ::testing::Values(
        QuotedCase{"remote_escape", "[board]\nremote=\"mqtt://h\\x1b[2J\\r\"\n", "[board] remote", true},
        QuotedCase{"remote_board_id_bidi", "[board]\nremote=\"mqtt://h:1883/a+\\x202e\"\n", "[board] remote", true},
        QuotedCase{"timeout_carriage_return", "[board]\nremote=mqtt://h/loja\n[mqtt]\ntimeout=\"2\\r\\x1b[31m\"\n",
                   "[mqtt] timeout", true},
        QuotedCase{"timeout_c1", "[board]\nremote=mqtt://h/loja\n[mqtt]\ntimeout=\"2\\x9bm\"\n", "[mqtt] timeout",
                   true},
        QuotedCase{"mqtt_protocol_bidi", "[mqtt]\nurl=mqtt://h\nprotocol=\"5\\x202e1.1.3\"\n", "[mqtt] protocol",
                   false},
        QuotedCase{"mqtt_url_isolate", "[mqtt]\nurl=\"http://h\\x2066\"\n", "[mqtt] url", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
