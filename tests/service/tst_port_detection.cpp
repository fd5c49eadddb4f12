#include "service/port_detection.h"
#include "service/service_options.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using bina::service::PortDetection;
using bina::service::PortDetectionResult;

PortDetectionResult read(const std::string& ini, int ports)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("softboard.ini"));
    std::ofstream(path.toStdString()) << ini;
    const QSettings settings(path, QSettings::IniFormat);
    return bina::service::readPortDetection(settings, ports);
}

TEST(PortDetection, KeysLeftOutAreTheWindowsInicia)
{
    const PortDetectionResult r =
        read("[port2]\ntwist1=3\nthreshold=-45\nsignalling=MFP\nfsk=true\nmonitor=false\n", 3);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    ASSERT_EQ(r.ports.size(), 3u);
    EXPECT_EQ(r.ports[0], bina::service::defaultDetection());
    EXPECT_EQ(r.ports[0].twist1, 10);
    EXPECT_EQ(r.ports[0].twist2, 0);
    EXPECT_EQ(r.ports[0].threshold, -30);
    EXPECT_EQ(r.ports[0].signalling, 0);
    EXPECT_FALSE(r.ports[0].fsk);
    EXPECT_TRUE(r.ports[0].monitor);
    const PortDetection expected{3, 0, -45, 1, true, false};
    EXPECT_EQ(r.ports[1], expected);
}

TEST(PortDetection, BadValuesNameSectionKeyAndRange)
{
    const struct {
        const char* ini;
        const char* message;
    } cases[] = {
        {"[port1]\ntwist1=31\n", "Valor inválido em [port1] twist1=31 (use 0 a 30)"},
        {"[port2]\ntwist2=-1\n", "Valor inválido em [port2] twist2=-1 (use 0 a 30)"},
        {"[port1]\nthreshold=5\n", "Valor inválido em [port1] threshold=5 (use -60 a 0)"},
        {"[port1]\nthreshold=dez\n", "Valor inválido em [port1] threshold=dez (use -60 a 0)"},
        {"[port2]\nsignalling=fsk\n", "Valor inválido em [port2] signalling=fsk (use dtmf ou mfp)"},
        {"[port1]\nfsk=sim\n", "Valor inválido em [port1] fsk=sim (use false ou true)"},
        {"[port1]\nmonitor=1\n", "Valor inválido em [port1] monitor=1 (use false ou true)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        EXPECT_EQ(read(c.ini, 2).error, QString::fromUtf8(c.message));
    }
    // A port past the board's count is not read.
    EXPECT_TRUE(read("[port3]\ntwist1=99\n", 2).error.isEmpty());
}

TEST(ServiceArgs, SettingsSpeedHelpAndMistakes)
{
    bina::service::ServiceOptions options;
    std::string error;
    using bina::service::ServiceArgs;
    EXPECT_EQ(parseServiceArgs({"--settings", "/x/s.ini", "--speed", "20"}, &options, &error), ServiceArgs::Run);
    EXPECT_EQ(options.settingsPath, QStringLiteral("/x/s.ini"));
    EXPECT_EQ(options.speed, 20.0);
    EXPECT_EQ(parseServiceArgs({}, &options, &error), ServiceArgs::Run);
    EXPECT_TRUE(options.settingsPath.endsWith(QStringLiteral("bina/softboard.ini")));
    EXPECT_EQ(parseServiceArgs({"--help"}, &options, &error), ServiceArgs::Help);
    EXPECT_EQ(parseServiceArgs({"--speed", "0"}, &options, &error), ServiceArgs::Error);
    EXPECT_NE(error.find("--speed"), std::string::npos);
    EXPECT_EQ(parseServiceArgs({"--settings"}, &options, &error), ServiceArgs::Error);
    EXPECT_EQ(parseServiceArgs({"extra"}, &options, &error), ServiceArgs::Error);
}

}  // namespace
