#include "ncid/ncid_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bina::ncid;

namespace {

QString writeIni(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("softboard.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

}  // namespace

TEST(NcidSettings, ListenAddresses)
{
    struct Case {
        const char* text;
        const char* address;  // nullptr: refused
        int port;
    } cases[] = {
        {"3333", "127.0.0.1", 3333},
        {":3334", "127.0.0.1", 3334},
        {"0", "127.0.0.1", 0},
        {"0.0.0.0:3333", "0.0.0.0", 3333},
        {"192.168.0.10:40000", "192.168.0.10", 40000},
        {"[::1]:3333", "::1", 3333},
        {"[::]:3333", "::", 3333},
        {"::1:3333", nullptr, 0},
        {"localhost:3333", nullptr, 0},
        {"127.0.0.1", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:-1", nullptr, 0},
        {"127.0.0.1:+5", nullptr, 0},
        {"[::1", nullptr, 0},
        {"", nullptr, 0},
        {"abc", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto parsed = parseListenAddress(QString::fromLatin1(c.text));
        if (!c.address) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

TEST(NcidSettings, GatewayAddresses)
{
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
    } cases[] = {
        {"ncid.local:3334", "ncid.local", 3334},
        {"ncid.local", "ncid.local", 3333},
        {"10.0.0.2:3333", "10.0.0.2", 3333},
        {"[fe80::1]:3333", "fe80::1", 3333},
        {"ncid.local:0", nullptr, 0},
        {":3333", nullptr, 0},
        {"a b:3333", nullptr, 0},
        {"fe80::1", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto parsed = parseServerAddress(QString::fromLatin1(c.text));
        if (!c.host) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

TEST(NcidSettings, FileDefaultsLabelsAndErrors)
{
    QTemporaryDir dir;
    const NcidSettingsResult none = readNcidSettings(dir.filePath(QStringLiteral("missing.ini")), 4);
    EXPECT_TRUE(none.error.isEmpty());
    EXPECT_FALSE(none.settings.enabled());
    EXPECT_EQ(none.settings.label(3), QStringLiteral("P3"));

    const NcidSettingsResult full = readNcidSettings(
        writeIni(dir, "[ncid]\nlisten=0.0.0.0:3333\nsend_log=true\nlog_lines=20\ngateway=ncid.local:3334\n"
                      "gateway_backlog_hours=0\nmax_clients=5000\nmax_clients_per_address=1\n"
                      "jobs=write\njobs_from=192.168.0.0/24, 10.0.0.7\n"
                      "[port2]\nlabel=Recep*ção\n[port9]\nlabel=ignored\n"),
        4);
    ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.settings.listen->address, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_TRUE(full.settings.sendLog);
    EXPECT_EQ(full.settings.logLines, 20);
    EXPECT_EQ(full.settings.gatewayBacklogHours, 0);
    EXPECT_EQ(none.settings.gatewayBacklogHours, 24);
    EXPECT_EQ(full.settings.maxClients, 5000);
    EXPECT_EQ(full.settings.maxClientsPerAddress, 1);
    EXPECT_EQ(none.settings.jobs.level, JobAccess::Level::Read);
    EXPECT_TRUE(none.settings.jobs.writersFrom.size() == 2u);
    EXPECT_EQ(full.settings.jobs.level, JobAccess::Level::Write);
    EXPECT_TRUE(full.settings.jobs.mayWrite(QHostAddress(QStringLiteral("192.168.0.200"))));
    EXPECT_TRUE(full.settings.jobs.mayWrite(QHostAddress(QStringLiteral("::ffff:10.0.0.7"))));
    EXPECT_FALSE(full.settings.jobs.mayWrite(QHostAddress(QStringLiteral("192.168.1.1"))));
    EXPECT_FALSE(full.settings.jobs.mayWrite(QHostAddress(QStringLiteral("127.0.0.1"))));
    EXPECT_EQ(none.settings.maxClients, 1000);
    EXPECT_EQ(none.settings.maxClientsPerAddress, 20);
    EXPECT_EQ(full.settings.gateway->host, QStringLiteral("ncid.local"));
    EXPECT_EQ(full.settings.label(1), QStringLiteral("P1"));
    EXPECT_EQ(full.settings.label(2), QString::fromUtf8("Recep-ção"));

    struct Bad {
        const char* ini;
        const char* words;
    } bad[] = {
        {"[ncid]\nlisten=banana\n", "[ncid] listen=banana"}, {"[ncid]\nsend_log=sim\n", "[ncid] send_log=sim"},
        {"[ncid]\nlog_lines=0\n", "[ncid] log_lines=0"},     {"[ncid]\nlog_lines=10001\n", "use 1 a 10000"},
        {"[ncid]\ngateway=a b\n", "[ncid] gateway=a b"},
        {"[ncid]\ngateway_backlog_hours=-1\n", "[ncid] gateway_backlog_hours=-1 (use 0 a 8784)"},
        {"[ncid]\nmax_clients=0\n", "[ncid] max_clients=0 (use 1 a 100000)"},
        {"[ncid]\njobs=all\n", "[ncid] jobs=all (use none, read ou write)"},
        {"[ncid]\njobs_from=192.168.0.0/99\n", "[ncid] jobs_from=192.168.0.0/99"},
        {"[ncid]\njobs_from=ncid.local\n", "[ncid] jobs_from=ncid.local"},
        {"[ncid]\nmax_clients_per_address=muitos\n", "[ncid] max_clients_per_address=muitos"},
    };
    for (const Bad& b : bad) {
        const NcidSettingsResult result = readNcidSettings(writeIni(dir, b.ini), 4);
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(b.words))) << result.error.toStdString();
    }
}
