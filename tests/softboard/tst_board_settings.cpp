#include "component/softboard/board_settings.h"
#include "component/softboard/return_codes.h"

#include <QFile>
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
    EXPECT_EQ(result.config.ports[1].wavPath, dir.filePath(QStringLiteral("calls/a.wav")));
    EXPECT_TRUE(result.config.ports[1].loop);
    EXPECT_EQ(result.config.ports[2].wavPath, QStringLiteral("/abs/b.wav"));
    EXPECT_FALSE(result.config.ports[2].loop);
    EXPECT_EQ(result.config.ports[3].kind, Kind::Sim);
}

TEST(BoardSettings, CaptureNamesItsDevice)
{
    const struct {
        const char* source;
        const char* device;
    } cases[] = {{"capture:default", "default"},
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
    const BoardSettingsResult result = readBoardSettings(writeFile(dir, "[board]\nports=1\n[port1]\nsource=wav:/x/a,b.wav\n"));
    ASSERT_EQ(result.code, code::kSuccess);
    EXPECT_EQ(result.config.ports[0].wavPath, QStringLiteral("/x/a,b.wav"));
}

TEST(BoardSettings, PortCountLimits)
{
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {{"1", true}, {"1024", true}, {"0", false}, {"1025", false}, {"-3", false},
                 {"abc", false}, {"4x", false}, {"", false}, {"99999999999", false}, {"2,3", false}};
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        const BoardSettingsResult result = readBoardSettings(writeFile(dir, QByteArray("[board]\nports=") + c.value + "\n"));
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
    };
    for (const auto& c : cases) {
        const QTemporaryDir dir;
        const BoardSettingsResult result = readBoardSettings(writeFile(dir, c.file));
        SCOPED_TRACE(c.file);
        EXPECT_EQ(result.code, code::kInvalidSettings);
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.named))) << result.message.toStdString();
    }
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

TEST(BoardSettings, FolderInPlaceOfTheFileIsRefused)
{
    const QTemporaryDir dir;
    const BoardSettingsResult result = readBoardSettings(dir.path());
    EXPECT_EQ(result.code, code::kInvalidSettings);
    EXPECT_TRUE(result.message.contains(dir.path()));
}

}  // namespace
}  // namespace bina::softboard
