#include "ncid/ncid_gateway.h"
#include "ncid/ncid_server.h"

#include "board_fixture.h"
#include "ncid_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>

using namespace bina::ncid;
namespace record = bina::record;
using namespace bina::ncid::testing;
using bina::softboard::testing::waitFor;

namespace {

std::unique_ptr<NcidGateway> gatewayTo(quint16 port, MemoryBacklog& backlog, int startupQuietMs = 2000,
                                       int stallTimeoutMs = 60000, int backlogHours = 24)
{
    NcidGateway::Options options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = port;
    options.backlog = &backlog;
    options.firstRetryMs = 50;
    options.maxRetryMs = 200;
    options.startupQuietMs = startupQuietMs;
    options.stallTimeoutMs = stallTimeoutMs;
    options.backlogHours = backlogHours;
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
    // Before the gateway was set up: older than its first start's 24 hours, and within them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    backlog.addCall(1, QStringLiteral("0999"), QStringLiteral("ONTEM"), false, now.addSecs(-25 * 3600));
    backlog.addCall(1, QStringLiteral("1001"), QStringLiteral("UM"), false, now.addSecs(-23 * 3600));
    auto gateway = gatewayTo(server.port(), backlog);
    ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));

    backlog.addCall(2, QStringLiteral("1002"), QStringLiteral("DOIS"), true);
    gateway->wake();
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 4; })) << server.received.size();
    ASSERT_TRUE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }));  // confirmed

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
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("NCID: gateway sem conexão com 127.0.0.1:%1: conexão recusada "
                                                     "(nenhum servidor ouvindo nesse endereço e porta); nova tentativa em ")
                                          .arg(port)))
        << notices[0].toStdString();
    StandInServer late;
    ASSERT_TRUE(late.start(port));
    ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));
    EXPECT_EQ(notices.last(), QStringLiteral("NCID: gateway conectado a 127.0.0.1:%1").arg(port));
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
    ASSERT_TRUE(
        waitFor([&] { return !notices.filter(QStringLiteral("o servidor não confirmou as linhas em 0.3 s")).isEmpty(); }))
        << notices.join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return server.connections() >= 2; }));
    EXPECT_EQ(backlog.cursor(), 0);  // nothing was confirmed: all of it is still to be sent
}

// What the kernel took is not what the server took: a server that accepts the lines and never
// reads them, then goes, gets them again from the next connection.
TEST(NcidGateway, LinesAServerNeverReadGoAgainToTheNextOne)
{
    StandInServer deaf(true, false);
    ASSERT_TRUE(deaf.start());
    MemoryBacklog backlog;
    auto gateway = gatewayTo(deaf.port(), backlog);
    ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));
    backlog.addCall(1, QStringLiteral("4001"), QStringLiteral("UM"), false);
    backlog.addCall(1, QStringLiteral("4002"), QStringLiteral("DOIS"), true);
    gateway->wake();
    EXPECT_FALSE(waitFor([&] { return backlog.cursor() != 0; }, 500));  // written, never confirmed
    deaf.stop();
    StandInServer reading;
    ASSERT_TRUE(reading.start(deaf.port()));
    ASSERT_TRUE(waitFor([&] { return reading.received.size() == 4; })) << reading.received.size();
    EXPECT_EQ(numberOf(reading.received[0]), "4001");
    EXPECT_EQ(numberOf(reading.received[2]), "4002");
    EXPECT_TRUE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }));
}

// A server stopped (SIGSTOP) takes nothing meanwhile: the cursor waits, and whether it comes back
// or dies and another takes its place, every call arrives. Against a server that answers REQ: YO
// and against one that acknowledges each line (feature set 4).
TEST(NcidGateway, AStoppedServerLosesNoCallWhetherItResumesOrDies)
{
    for (const ChildServer::Confirms confirms : {ChildServer::Confirms::Yo, ChildServer::Confirms::Ack}) {
        SCOPED_TRACE(confirms == ChildServer::Confirms::Yo ? "REQ: YO" : "REQ: ACK");
        ChildServer server(confirms);
        ASSERT_TRUE(server.start());
        MemoryBacklog backlog;
        auto gateway = gatewayTo(server.port(), backlog);
        ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));
        backlog.addCall(1, QStringLiteral("5001"), QStringLiteral("UM"), false);
        gateway->wake();
        ASSERT_TRUE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }));

        // Stopped, then resumed.
        server.signal(SIGSTOP);
        const std::int64_t confirmed = *backlog.cursor();
        backlog.addCall(1, QStringLiteral("5002"), QStringLiteral("DOIS"), false);
        backlog.addCall(2, QStringLiteral("5003"), QStringLiteral("TRES"), true);
        gateway->wake();
        EXPECT_FALSE(waitFor([&] { return backlog.cursor() != confirmed; }, 500));
        server.signal(SIGCONT);
        ASSERT_TRUE(waitFor([&] { return server.received.size() == 6; })) << server.received.size();
        ASSERT_TRUE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }));

        // Stopped, then killed with the lines in its socket; another server on its port.
        server.signal(SIGSTOP);
        backlog.addCall(3, QStringLiteral("5004"), QStringLiteral("QUATRO"), false);
        backlog.addCall(3, QStringLiteral("5005"), QStringLiteral("CINCO"), false);
        gateway->wake();
        EXPECT_FALSE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }, 500));
        server.signal(SIGKILL);
        server.received.clear();
        ASSERT_TRUE(server.start(server.port()));
        ASSERT_TRUE(waitFor([&] { return server.received.size() == 4; })) << server.received.size();
        EXPECT_EQ(numberOf(server.received[0]), "5004");
        EXPECT_EQ(numberOf(server.received[2]), "5005");
        EXPECT_TRUE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }));
    }
}

// A first run that never reached its server stored its starting point (a cursor of 0 like any
// other): the next run sends the first run's calls, even with no backlog hours to fall back on.
TEST(NcidGateway, AGatewayThatNeverReachedItsServerSendsTheFirstRunsCallsAtTheNext)
{
    StandInServer server;
    ASSERT_TRUE(server.start());
    const quint16 port = server.port();
    server.stop();
    MemoryBacklog backlog;
    {
        auto first = gatewayTo(port, backlog, 2000, 60000, 0);
        backlog.addCall(1, QStringLiteral("6001"), QStringLiteral("PRIMEIRA"), false,
                        QDateTime::currentDateTimeUtc().addSecs(-60));
        first->wake();
        ASSERT_TRUE(waitFor([&] { return backlog.cursor().has_value(); }));
    }
    ASSERT_TRUE(server.start(port));
    auto second = gatewayTo(port, backlog, 2000, 60000, 0);
    ASSERT_TRUE(waitFor([&] { return server.received.size() == 2; })) << server.received.size();
    EXPECT_EQ(numberOf(server.received[0]), "6001");
}

// bina's gateway into bina's own server: the server announces set 4, so every line is
// acknowledged and the cursor follows the acknowledgements; a client of that server gets the calls.
TEST(NcidGateway, IntoBinasOwnServerEveryLineIsAcknowledged)
{
    NcidServer server(NcidServer::Options{});
    ASSERT_TRUE(server.listen(nullptr));
    LineClient client(server.port());
    ASSERT_TRUE(waitFor([&] { return client.started(); }));
    MemoryBacklog backlog;
    auto gateway = gatewayTo(server.port(), backlog);
    ASSERT_TRUE(waitFor([&] { return gateway->ready(); }));
    for (int i = 0; i < 300; ++i)
        backlog.addCall(1 + i % 4, QStringLiteral("7%1").arg(i, 9, 10, QLatin1Char('0')), QStringLiteral("REDE"), i % 2);
    gateway->wake();
    ASSERT_TRUE(waitFor([&] { return backlog.cursor() == backlog.latestId(); }));
    ASSERT_TRUE(waitFor([&] { return client.count("CID: ") == 300; })) << client.count("CID: ");
    EXPECT_EQ(client.count("CIDINFO: "), 300);
    EXPECT_TRUE(client.after300()[0].contains("*LINE*P1*NMBR*7000000000*")) << client.after300()[0].constData();
}
