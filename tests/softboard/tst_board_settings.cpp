#include "component/return_codes.h"
#include "component/softboard/board_settings.h"
#include "settings/settings_keys.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bina::softboard {
namespace {

using Kind = PortSourceConfig::Kind;

QString writeFile(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("softboard.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

TEST(BoardSettings, MissingFileGivesFourSimulatedPorts)
{
    const QTemporaryDir dir;
    const BoardSettingsResult result = readBoardSettings(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_EQ(result.code, code::kSuccess);
    ASSERT_EQ(result.config.ports.size(), 4u);
    for (const auto& port : result.config.ports)
        EXPECT_EQ(port.kind, Kind::Sim);
}

TEST(BoardSettings, ReadsEverySourceKind)
{
    const QTemporaryDir dir;
    const QString path = writeFile(dir,
                                   "[board]\nports=4\n"
                                   "[port1]\nsource=none\n"
                                   "[port2]\nsource=wav:calls/a.wav\nloop=true\n"
                                   "[port3]\nsource=wav:/abs/b.wav\n"
                                   "[port9]\nsource=bogus\n");  // beyond the port count: ignored
    const BoardSettingsResult result = readBoardSettings(path);
    ASSERT_EQ(result.code, code::kSuccess) << result.message.toStdString();
    ASSERT_EQ(result.config.ports.size(), 4u);
    EXPECT_EQ(result.config.ports[0].kind, Kind::None);
    EXPECT_EQ(result.config.ports[1].kind, Kind::Wav);
    EXPECT_EQ(result.config.ports[1].wavFile, QFile::encodeName(dir.filePath(QStringLiteral("calls/a.wav"))));
    EXPECT_TRUE(result.config.ports[1].loop);
    EXPECT_EQ(result.config.ports[2].wavFile, "/abs/b.wav");
    EXPECT_FALSE(result.config.ports[2].loop);
    EXPECT_EQ(result.config.ports[3].kind, Kind::Sim);
}

TEST(BoardSettings, CaptureNamesItsDevice)
{
    const struct {
        const char* source;
        const char* device;
    } cases[] = {
        {"capture:default", "default"},
        {"capture:bina_test.monitor", "bina_test.monitor"},
        {"capture:  alsa_input.usb-Line_Adapter-00.mono-fallback  ", "alsa_input.usb-Line_Adapter-00.mono-fallback"}};
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        SCOPED_TRACE(c.source);
        const BoardSettingsResult result =
            readBoardSettings(writeFile(dir, QByteArray("[board]\nports=1\n[port1]\nsource=") + c.source + "\n"));
        ASSERT_EQ(result.code, code::kSuccess) << result.message.toStdString();
        EXPECT_EQ(result.config.ports[0].kind, Kind::Capture);
        EXPECT_EQ(result.config.ports[0].device, QString::fromUtf8(c.device));
    }
}

TEST(BoardSettings, PathWithCommaStaysWhole)
{
    const QTemporaryDir dir;
    const BoardSettingsResult result =
        readBoardSettings(writeFile(dir, "[board]\nports=1\n[port1]\nsource=wav:/x/a,b.wav\n"));
    ASSERT_EQ(result.code, code::kSuccess);
    EXPECT_EQ(result.config.ports[0].wavFile, "/x/a,b.wav");
}

// QSettings reads the file as UTF-8; a recording's name is the file's bytes, whatever they are.
TEST(BoardSettings, RecordingNamesKeepTheirBytes)
{
    const QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray lines;
        QByteArray file;  // relative ones are in the settings file's folder
    } cases[] = {
        {"Latin-1", "source=wav:/x/grava\xE7\xE3o.wav\n", "/x/grava\xE7\xE3o.wav"},
        {"Latin-1, relative", "source=wav:calls/../grava\xE7\xE3o.wav\n", "grava\xE7\xE3o.wav"},
        {"UTF-8", "source=wav:/x/grava\xC3\xA7\xC3\xA3o.wav\n", "/x/grava\xC3\xA7\xC3\xA3o.wav"},
        {"quoted, with a comment", "source=\"wav:/x/a;\xE7.wav\" ; not \xE3\n", "/x/a;\xE7.wav"},
        {"the last of two", "source=wav:/x/\xE7.wav\nsource=wav:/y/\xE3.wav\n", "/y/\xE3.wav"},
        {"relative, starting with a colon", "source=wav::/tmp/call.wav\n", ":/tmp/call.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BoardSettingsResult result = readBoardSettings(writeFile(dir, "[board]\nports=1\n[port1]\n" + c.lines));
        ASSERT_EQ(result.code, code::kSuccess) << result.message.toStdString();
        ASSERT_EQ(result.config.ports[0].kind, Kind::Wav);
        const QByteArray expected = c.file.startsWith('/') ? c.file : QFile::encodeName(dir.path()) + '/' + c.file;
        EXPECT_EQ(result.config.ports[0].wavFile, expected);
    }
}

TEST(BoardSettings, PortCountLimits)
{
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {{"1", true},    {"1024", true}, {"0", false}, {"1025", false},        {"-3", false},
                 {"abc", false}, {"4x", false},  {"", false},  {"99999999999", false}, {"2,3", false}};
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        const BoardSettingsResult result =
            readBoardSettings(writeFile(dir, QByteArray("[board]\nports=") + c.value + "\n"));
        SCOPED_TRACE(c.value);
        if (c.accepted) {
            EXPECT_EQ(result.code, code::kSuccess);
            EXPECT_EQ(result.config.ports.size(), QByteArray(c.value).toUInt());
        } else {
            EXPECT_EQ(result.code, code::kInvalidSettings);
            EXPECT_TRUE(result.message.contains(QStringLiteral("[board] ports"))) << result.message.toStdString();
            EXPECT_TRUE(result.config.ports.empty());
        }
    }
}

TEST(BoardSettings, BadPortValuesNameTheirKey)
{
    const struct {
        const char* file;
        const char* named;
    } cases[] = {
        {"[board]\nports=2\n[port2]\nsource=tape\n", "[port2] source=tape"},
        {"[board]\nports=2\n[port1]\nsource=wav:\n", "[port1] source=wav:"},
        {"[board]\nports=2\n[port1]\nsource=capture:\n", "[port1] source=capture:"},
        {"[board]\nports=2\n[port2]\nsource=capture\n", "[port2] source=capture"},
        {"[board]\nports=2\n[port1]\nsource=\n", "[port1] source"},
        {"[board]\nports=2\n[port1]\nsource=SIM\n", "[port1] source=SIM"},
        {"[board]\nports=3\n[port3]\nloop=maybe\n", "[port3] loop=maybe"},
        // A right-to-left override would show the value backwards.
        {"[board]\nports=2\n[port2]\nsource=ta\xE2\x80\xAEpe\n", "[port2] source=ta?pe"},
        {"[board]\nid=\n", "[board] id="},
        {"[record]\ndatabase=\n", "[record] database="},
        {"[record]\nkeep_days=-1\n", "[record] keep_days=-1"},
        {"[record]\nkeep_days=36501\n", "[record] keep_days=36501"},
        {"[record]\nkeep_calls=muitas\n", "[record] keep_calls=muitas"},
        {"[board]\nddd=048\n", "[board] ddd=048"},
        {"[board]\nddd=4\n", "[board] ddd=4"},
        {"[board]\nports=2\n[port2]\nddd=10\n", "[port2] ddd=10"},
        {"[board]\ncountry=Brasil\n", "[board] country=Brasil"},
    };
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        const BoardSettingsResult result = readBoardSettings(writeFile(dir, c.file));
        SCOPED_TRACE(c.file);
        EXPECT_EQ(result.code, code::kInvalidSettings);
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.named))) << result.message.toStdString();
    }
}

TEST(BoardSettings, RecordKeysAndTheirDefaults)
{
    const QTemporaryDir dir;
    const BoardSettingsResult defaults = readBoardSettings(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_EQ(defaults.config.record.databasePath, defaultRecordPath());
    EXPECT_TRUE(defaults.config.record.databasePath.endsWith(QStringLiteral("/bina/calls.sqlite")));
    EXPECT_FALSE(defaults.config.record.boardId.isEmpty());
    EXPECT_EQ(defaults.config.record.keepDays, 365);
    EXPECT_EQ(defaults.config.record.keepCalls, 1'000'000);

    const BoardSettingsResult set = readBoardSettings(writeFile(
        dir, "[board]\nid=recepção\n[record]\ndatabase=registro/calls.sqlite\nkeep_days=0\nkeep_calls=5000\n"));
    ASSERT_EQ(set.code, code::kSuccess) << set.message.toStdString();
    EXPECT_TRUE(set.notice.isEmpty()) << set.notice.toStdString();
    EXPECT_EQ(set.config.record.boardId, QStringLiteral("recepção"));
    EXPECT_EQ(set.config.record.databasePath, dir.filePath(QStringLiteral("registro/calls.sqlite")));
    EXPECT_EQ(set.config.record.keepDays, 0);
    EXPECT_EQ(set.config.record.keepCalls, 5000);

    const BoardSettingsResult none = readBoardSettings(writeFile(dir, "[record]\ndatabase=none\n"));
    ASSERT_EQ(none.code, code::kSuccess);
    EXPECT_TRUE(none.config.record.databasePath.isEmpty());
}

TEST(BoardSettings, EchoedValuesCannotBreakTheLine)
{
    const QTemporaryDir dir;
    QByteArray longValue(5000, 'x');
    const BoardSettingsResult result =
        readBoardSettings(writeFile(dir, "[board]\nports=1\n[port1]\nsource=\"a\\nb\\rc\\td" + longValue + "\"\n"));
    EXPECT_EQ(result.code, code::kInvalidSettings);
    EXPECT_FALSE(result.message.contains(QLatin1Char('\n')));
    EXPECT_FALSE(result.message.contains(QLatin1Char('\r')));
    EXPECT_LT(result.message.size(), 200);
}

TEST(BoardSettings, GarbageFileNeverCrashes)
{
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(static_cast<char>((i * 7919 + 13) % 256));
    const QTemporaryDir dir;
    const BoardSettingsResult result = readBoardSettings(writeFile(dir, noise));
    // Either unusable or read as some valid configuration; never anything in between.
    if (result.code == code::kSuccess) {
        EXPECT_GE(result.config.ports.size(), 1u);
        EXPECT_LE(result.config.ports.size(), static_cast<std::size_t>(kMaxPortCount));
    } else {
        EXPECT_FALSE(result.message.isEmpty());
    }
}

TEST(BoardSettings, WhatIsNotUnderstoodIsNamedAndTheRestIsUsed)
{
    const struct {
        const char* file;
        std::size_t ports;
        const char* named;
    } cases[] = {
        {"[BOARD]\nPORTS=9\n", 4, "seção desconhecida [BOARD]"},
        {"[board]\nport=2\n", 4, "chave desconhecida [board] port"},
        {"[board]\nports=2\nports=3\n", 3, "chave repetida [board] ports (vale a última)"},
        {"[board]\nports=2\n[port1]\nsource=none\n[board]\nports=3\n", 3, "chave repetida [board] ports"},
        {"ports=2\n[board]\nports=1\n", 1, "chave fora de seção: ports"},
        {"[board]\nports=2\nports 3\n", 2, "linha 3 não entendida"},
        {"[board]\nports=2\n=3\n", 2, "linha 3 não entendida"},
        {"[board]\r\nports=2\r\n\r\ngarbage\r\n", 2, "linha 4 não entendida"},
        {"[port0]\nsource=none\n", 4, "seção desconhecida [port0]"},
        {"[port01]\nsource=none\n", 4, "seção desconhecida [port01]"},
        {"[port1]\nSource=none\n", 4, "chave desconhecida [port1] Source"},
        {"[port1]\nsource=none\nsource=sim\n", 4, "chave repetida [port1] source"},
        {"[mqtt]\nurl=mqtt://h\nuser=x\n", 4, "chave desconhecida [mqtt] user"},
    };
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        const BoardSettingsResult result = readBoardSettings(writeFile(dir, c.file));
        SCOPED_TRACE(c.file);
        ASSERT_EQ(result.code, code::kSuccess) << result.message.toStdString();
        EXPECT_EQ(result.config.ports.size(), c.ports);
        EXPECT_TRUE(result.notice.startsWith(QStringLiteral("Não entendido em softboard.ini: ")))
            << result.notice.toStdString();
        EXPECT_TRUE(result.notice.contains(QString::fromUtf8(c.named))) << result.notice.toStdString();
    }
}

TEST(BoardSettings, WellFormedFilesHaveNoNotice)
{
    const char* const files[] = {
        "",
        "; only a comment\n\n",
        "\xEF\xBB\xBF[board]\nports=2\n",
        "[board]\r\nports=2\r\n[port1]\rsource=none\r",
        "  [board]  \n  ports = 2 ; the lines in use\n",
        "[ board ]\nports=2\n",
        "[port1]\nsource=\"wav:a;b.wav\"\n",
        "[port1]\nsource=wav:a\\\nb.wav\nloop=true\n",  // the value goes on in the next line
        "[port1]\nsource=none ; a\\\nloop=true\n",      // a backslash in a comment does not
        "[port2]\nsource=none\n[port1]\nsource=none\n[port2]\nloop=true\n",
        "[port1024]\nsource=none\n",
        "[board]\nid=x\nremote=y\n[port1]\ntwist1=1\ntwist2=0\nthreshold=-30\nsignalling=dtmf\nfsk=1\nmonitor=1\nlabel="
        "a\n"
        "[record]\ndatabase=none\nkeep_days=1\nkeep_calls=1\n"
        // [mqtt]'s files must exist: the settings file itself stands in for them.
        "[mqtt]\nurl=mqtts://a\nclient_id=a\ntopic_prefix=a\nusername=a\npassword_file=softboard.ini\n"
        "ca_file=softboard.ini\ncert_file=softboard.ini\nkey_file=softboard.ini\n"
        "protocol=5\ntimeout=1\n"
        "[ncid]\nlisten=a\nsend_log=a\nlog_lines=1\ngateway=a\n",
    };
    for (const char* file : files) {
        const QTemporaryDir dir;
        const BoardSettingsResult result = readBoardSettings(writeFile(dir, file));
        SCOPED_TRACE(file);
        EXPECT_EQ(result.code, code::kSuccess) << result.message.toStdString();
        EXPECT_TRUE(result.notice.isEmpty()) << result.notice.toStdString();
    }
}

TEST(BoardSettings, ManyProblemsStayOneShortNotice)
{
    QByteArray file = "[board]\n";
    for (int i = 0; i < 5000; ++i)
        file += "key" + QByteArray::number(i) + "=1\n";
    const QTemporaryDir dir;
    const BoardSettingsResult result = readBoardSettings(writeFile(dir, file));
    ASSERT_EQ(result.code, code::kSuccess);
    EXPECT_TRUE(result.notice.contains(QStringLiteral("chave desconhecida [board] key0")))
        << result.notice.toStdString();
    EXPECT_LT(result.notice.size(), 200) << result.notice.toStdString();
    EXPECT_TRUE(result.notice.contains(QRegularExpression(QStringLiteral(" e mais 499\\d$"))))
        << result.notice.toStdString();
}

TEST(BoardSettings, FilesThatAreNotTextOrTooLargeAreRefused)
{
    const QByteArray utf16 =
        QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"[board]\nports=2\n"), 2 * 16);
    const QByteArray utf16NoMark = utf16.mid(2);
    const QByteArray comment = "; padding to the limit\n";
    QByteArray atLimit = "[board]\nports=2\n";
    while (atLimit.size() + comment.size() <= kMaxSettingsFileBytes)
        atLimit += comment;
    atLimit += QByteArray(kMaxSettingsFileBytes - atLimit.size(), ' ');
    const struct {
        const char* what;
        QByteArray file;
        const char* named;  // empty: accepted
    } cases[] = {
        {"UTF-16 with its mark", utf16, "Arquivo de configuração em UTF-16: salve-o como texto UTF-8"},
        {"UTF-16 without a mark", utf16NoMark, "Arquivo de configuração não é texto (contém bytes nulos)"},
        {"zero bytes", QByteArray(4096, '\0'), "Arquivo de configuração não é texto"},
        {"exactly the limit", atLimit, ""},
        {"one byte over", atLimit + " ", "Arquivo de configuração grande demais"},
    };
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        SCOPED_TRACE(c.what);
        const QString path = writeFile(dir, c.file);
        const BoardSettingsResult result = readBoardSettings(path);
        if (*c.named == 0) {
            EXPECT_EQ(result.code, code::kSuccess) << result.message.toStdString();
            EXPECT_EQ(result.config.ports.size(), 2u);
            continue;
        }
        EXPECT_EQ(result.code, code::kInvalidSettings);
        EXPECT_TRUE(result.message.startsWith(QString::fromUtf8(c.named))) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(path)) << result.message.toStdString();
    }
}

TEST(BoardSettings, PortSectionsAreThePortNumbers)
{
    const struct {
        const char* section;
        bool known;
    } cases[] = {{"port1", true},      {"port1024", true}, {"port1025", false}, {"port0", false},  {"port07", false},
                 {"port", false},      {"Port1", false},   {"port1a", false},   {"port-1", false}, {"port 1", false},
                 {"port99999", false}, {"board", true},    {"Board", false},    {"port#", false}};
    for (const auto& c : cases)
        EXPECT_EQ(settings::isKnownSection(QString::fromUtf8(c.section)), c.known) << c.section;
    EXPECT_TRUE(settings::isKnownKey(u"port12", u"source"));
    EXPECT_FALSE(settings::isKnownKey(u"board", u"source"));
}

TEST(BoardSettings, FolderInPlaceOfTheFileIsRefused)
{
    const QTemporaryDir dir;
    const BoardSettingsResult result = readBoardSettings(dir.path());
    EXPECT_EQ(result.code, code::kInvalidSettings);
    EXPECT_TRUE(result.message.contains(dir.path()));
}

// The example installed with the documentation: every key known, and usable as it is.
TEST(BoardSettings, TheShippedExampleIsReadWithoutComplaint)
{
    const BoardSettingsResult result = readBoardSettings(QStringLiteral(BINA_EXAMPLE_SETTINGS));
    ASSERT_EQ(result.code, code::kSuccess) << result.message.toStdString();
    EXPECT_EQ(result.notice.toStdString(), "");
    std::vector<Kind> kinds;
    for (const auto& port : result.config.ports)
        kinds.push_back(port.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Sim, Kind::Sim, Kind::Sim, Kind::None}));
}

}  // namespace
}  // namespace bina::softboard
