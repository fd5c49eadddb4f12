#include "ncid/ncid_gateway.h"

#include "board_fixture.h"
#include "ncid_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bina::ncid;
using namespace bina::ncid::testing;
using bina::softboard::testing::waitFor;

namespace {

std::unique_ptr<NcidGateway> gatewayTo(quint16 port, MemoryBacklog& backlog, int startupQuietMs = 2000,
                                       int stallTimeoutMs = 60000)
{
    NcidGateway::Options options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = port;
    options.backlog = &backlog;
    options.firstRetryMs = 50;
    options.maxRetryMs = 200;
    options.startupQuietMs = startupQuietMs;
    options.stallTimeoutMs = stallTimeoutMs;
    auto gateway = std::make_unique<NcidGateway>(options);
    gateway->start();
    return gateway;
}

std::vector<QByteArray> starting(const std::vector<QByteArray>& lines, const char* prefix)
{
    std::vector<QByteArray> out;
    for (const QByteArray& line : lines) {
        if (line.startsWith(prefix))
            out.push_back(line);
    }
    return out;
}

QByteArray numberOf(const QByteArray& line)
{
    const qsizetype start = line.indexOf("...NMBR") + 7;
    return line.mid(start, line.indexOf("...", start) - start);
}

}  // namespace

TEST(NcidGateway, CallsMadeWhileTheServerWasAwayGoOutOnceWhenItIsBack)
{
    StandInServer server;
    ASSERT_TRUE(server.start());
    MemoryBacklog backlog;
    backlog.addCall(1, QStringLiteral("1000"), QStringLiteral("ANTES"), false);  // before the gateway was set up
    auto gateway = gatewayTo(server.port(), backlog);
    ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));

    backlog.addCall(1, QStringLiteral("1001"), QStringLiteral("UM"), false);
    backlog.addCall(2, QStringLiteral("1002"), QStringLiteral("DOIS"), true);
    gateway->wake();
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 4; })) << server.received.size();

    // The server goes away mid-stream; calls keep coming.
    server.stop();
    ASSERT_TRUE(waitFor([&] { return !gateway->ready(); }));
    const std::vector<QByteArray> firstLife = server.received;
    server.received.clear();
    for (int i = 3; i <= 6; ++i) {
        backlog.addCall(1, QStringLiteral("100%1").arg(i), QStringLiteral("LONGE"), false);
        gateway->wake();
    }
    ASSERT_TRUE(server.start(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 8; })) << server.received.size();

    std::vector<QByteArray> all = firstLife;
    all.insert(all.end(), server.received.begin(), server.received.end());
    const auto calls = starting(all, "CALL: ");
    const auto infos = starting(all, "CALLINFO: ");
    ASSERT_EQ(calls.size(), 6u);
    ASSERT_EQ(infos.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(numberOf(calls[i]), QByteArray("100") + QByteArray::number(i + 1)) << calls[i].constData();
        EXPECT_EQ(numberOf(infos[i]), numberOf(calls[i]));
        EXPECT_TRUE(calls[i].startsWith("CALL: ###DATE")) << calls[i].constData();
        EXPECT_TRUE(calls[i].endsWith("+++"));
    }
    EXPECT_TRUE(infos[1].startsWith("CALLINFO: ###BYE...")) << infos[1].constData();
    EXPECT_TRUE(infos[0].startsWith("CALLINFO: ###CANCEL..."));
    EXPECT_TRUE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }));

    // A board restarted (a new gateway on the same record) sends nothing twice.
    gateway.reset();
    server.received.clear();
    backlog.addCall(3, QStringLiteral("1007"), QStringLiteral("NOVO"), false);
    auto restarted = gatewayTo(server.port(), backlog);
    ASSERT_TRUE(waitFor([&] { return server.received.size() >= 2; }));
    ASSERT_FALSE(waitFor([&] { return server.received.size() > 2; }, 500));
    EXPECT_EQ(numberOf(server.received[0]), "1007");
    EXPECT_TRUE(server.received[0].contains("...LINEP3..."));
}

TEST(NcidGateway, AServerWithoutThe300LineIsReadyAfterItsStartupPause)
{
    StandInServer server(false);
    ASSERT_TRUE(server.start());
    MemoryBacklog backlog;
    auto gateway = gatewayTo(server.port(), backlog, 300);
    backlog.addCall(1, QStringLiteral("2000"), QString(), false);
    gateway->wake();  // before start-up is over: waits for it
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 2; }));
    EXPECT_TRUE(server.received[0].endsWith("...NMBR2000...NAMENO NAME+++")) << server.received[0].constData();
}

TEST(NcidGateway, NoServerIsToldOnceAndTriedAgain)
{
    StandInServer probe;
    ASSERT_TRUE(probe.start());
    const quint16 port = probe.port();
    probe.stop();  // nothing listens there now
    MemoryBacklog backlog;
    auto gateway = gatewayTo(port, backlog);
    QStringList notices;
    QObject::connect(gateway.get(), &NcidGateway::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(waitFor([&] { return notices.size() >= 1; }));
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("NCID: gateway sem ligação a 127.0.0.1:%1").arg(port)))
        << notices[0].toStdString();
    StandInServer late;
    ASSERT_TRUE(late.start(port));
    ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("NCID: gateway ligado a 127.0.0.1:%1").arg(port)));
}

TEST(NcidGateway, AServerThatStopsReadingIsLeftAndTriedAgain)
{
    StandInServer server(true, false);
    ASSERT_TRUE(server.start());
    MemoryBacklog backlog;
    auto gateway = gatewayTo(server.port(), backlog, 2000, 300);
    QStringList notices;
    QObject::connect(gateway.get(), &NcidGateway::notice, [&](const QString& text) { notices << text; });
    ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));
    // Far more than the kernels' buffers between the two hold.
    for (int i = 0; i < 6000; ++i)
        backlog.addCall(1, QStringLiteral("3%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("NINGUEM LE"), false);
    gateway->wake();
    ASSERT_TRUE(waitFor([&] { return !notices.filter(QStringLiteral("o servidor não lê as linhas")).isEmpty(); }))
        << notices.join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return server.connections() >= 2; }));
    EXPECT_LT(backlog.cursor(), backlog.latestId());  // what it did not take is still to be sent
}
