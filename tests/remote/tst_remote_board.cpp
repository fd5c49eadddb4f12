#include "board_fixture.h"
#include "board_host.h"
#include "broker_settings.h"

#include "component/board_text.h"
#include "component/remote/remote_board.h"
#include "component/remote/remote_codes.h"
#include "component/return_codes.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace bina::remote;
using namespace std::chrono_literals;
using bina::remote::testing::BoardHost;
using bina::softboard::testing::BoardFolder;
using bina::softboard::testing::waitFor;
using bina::test::MosquittoBroker;
namespace board = bina::code;

const QString kPrefix = QStringLiteral("bina/sala");

QString messageOf(Ramalix& board, short code)
{
    TextBuffer buffer{};
    board.GetReturnMessage(code, buffer);
    return decodeBoardText(buffer);
}

// What a remote board delivered, as "R1" (ring on port 1) or "C1 1133224455 ANA" (caller ID, with
// the name the board gave when asked right then).
struct Delivered {
    explicit Delivered(RemoteBoard& board)
    {
        QObject::connect(&board, &Ramalix::OnRing, [this](short port) { seen << QStringLiteral("R%1").arg(port); });
        QObject::connect(&board, &Ramalix::OnCallerId, [this, &board](short port, const QString& number) {
            short asked = port;
            seen << QStringLiteral("C%1 %2 %3").arg(QString::number(port), number, board.GetCallerName(asked));
        });
    }
    QStringList seen;
};

struct LogLines {
    std::mutex mutex;
    QStringList lines;
    RemoteBoard::Log sink()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            lines << line;
        };
    }
    int count(const QString& part)
    {
        std::lock_guard lock(mutex);
        return int(lines.filter(part).size());
    }
};

QJsonObject ring(std::int64_t id, int port)
{
    return {{"id", double(id)}, {"port", port}, {"type", "ring"}};
}

QJsonObject callerId(std::int64_t id, int port, const char* number, const char* name)
{
    return {{"id", double(id)}, {"port", port}, {"type", "callerid"},
            {"number", number}, {"reason", ""}, {"name", name}};
}

class RemoteBoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(broker.problem(), "");
        settingsPath = folder.writeSettings("[board]\nports=2\n[port1]\nsource=none\n[port2]\nsource=none\n");
        host = std::make_unique<BoardHost>(broker, settingsPath, kPrefix);
        ASSERT_TRUE(host->waitReady());
    }

    RemoteSettings as(const char* user, int timeoutMs = kDefaultTimeoutMs)
    {
        RemoteSettings settings;
        settings.boardId = QStringLiteral("sala");
        settings.mqtt = bina::test::brokerSettings(
            broker, user, QStringLiteral("janela-%1-%2").arg(QLatin1String(user)).arg(++windows), kPrefix);
        settings.timeoutMs = timeoutMs;
        return settings;
    }

    // The window monitors port 1 and has its first ring; then the broker goes (SIGKILL) and the
    // window has noticed.
    void ringThenLoseTheBroker(RemoteBoard& remote, const Delivered& delivered)
    {
        ASSERT_EQ(remote.StartRamalix(), board::kSuccess);
        ASSERT_EQ(remote.IdleStart(1), board::kSuccess);
        host->addEvent(ring(1, 1));
        ASSERT_TRUE(waitFor([&] { return delivered.seen.size() == 1; }));
        broker.kill();
        ASSERT_TRUE(waitFor([&] { return remote.HangUp(1) == code::kNoBroker; }));
    }

    MosquittoBroker broker{bina::remote::testing::exampleRoles()};
    BoardFolder folder;
    QString settingsPath;
    std::unique_ptr<BoardHost> host;
    int windows = 0;
};

TEST_F(RemoteBoardTest, OperationsGiveTheBoardsCodesTextsAndValues)
{
    RemoteBoard remote(as(bina::remote::testing::kCommander));
    TextBuffer buffer;
    buffer.fill('#');
    ASSERT_EQ(remote.GetVersion(buffer, 0), board::kSuccess) << messageOf(remote, code::kNoBroker).toStdString();
    EXPECT_TRUE(decodeBoardText(buffer).startsWith(QStringLiteral("bina SoftBoard")));
    EXPECT_EQ(buffer.back(), '#');  // the bytes the board did not write are the caller's

    EXPECT_EQ(remote.IdleStart(1), board::kNotStarted);
    EXPECT_EQ(remote.StartRamalix(), board::kSuccess);
    EXPECT_EQ(remote.StartRamalix(), board::kAlreadyStarted);
    EXPECT_EQ(messageOf(remote, board::kAlreadyStarted), QStringLiteral("Placa já inicializada"));
    EXPECT_EQ(remote.PortCount(), 2);
    EXPECT_TRUE(remote.IsStarted());

    short signalling = 1;
    EXPECT_EQ(remote.IdleSettings(1, true, 2, 1000, true, true, signalling, 1000, 20, QStringLiteral("@")),
              board::kSuccess);
    signalling = 2;
    EXPECT_EQ(remote.IdleSettings(1, true, 2, 1000, true, true, signalling, 1000, 20, QStringLiteral("@")),
              board::kInvalidArgument);
    EXPECT_EQ(signalling, 1);  // written back: the type in force
    EXPECT_EQ(remote.PickUp(3, 100), board::kInvalidPort);
    EXPECT_EQ(messageOf(remote, board::kInvalidPort), QStringLiteral("Porta inválida: 3 (use 1 a 2)"));

    EXPECT_EQ(remote.EndRamalix(), board::kSuccess);
    EXPECT_FALSE(remote.IsStarted());
    EXPECT_EQ(remote.HangUp(1), board::kNotStarted);
}

TEST_F(RemoteBoardTest, EventsOfMonitoredPortsArriveInOrderOnceWithTheirNames)
{
    RemoteBoard remote(as(bina::remote::testing::kCommander));
    Delivered delivered(remote);
    ASSERT_EQ(remote.StartRamalix(), board::kSuccess);
    host->addEvent(ring(1, 1));  // before monitoring started: not this window's
    ASSERT_TRUE(waitFor([&] { return remote.IdleStart(1) == board::kSuccess; }));
    host->addEvent(callerId(2, 1, "1133224455", "ANA"));
    host->addEvent(ring(3, 2));  // port 2 is not monitored
    host->addEvent(ring(4, 1));
    host->addEvent(ring(4, 1));  // a repeat, as QoS 1 allows
    host->addEvent(callerId(5, 1, "", ""));
    ASSERT_TRUE(waitFor([&] { return delivered.seen.size() >= 3; }));
    EXPECT_EQ(delivered.seen, (QStringList{"C1 1133224455 ANA", "R1", "C1   "}));
    short port = 2;
    EXPECT_EQ(remote.GetCallerName(port), QStringLiteral(" "));
}

TEST_F(RemoteBoardTest, WatcherMayWatchButItsCommandsAreRefusedAtOnce)
{
    RemoteBoard commander(as(bina::remote::testing::kCommander));
    ASSERT_EQ(commander.StartRamalix(), board::kSuccess);
    RemoteBoard watcher(as(bina::remote::testing::kWatcher));
    Delivered delivered(watcher);
    // Refused by the broker's acknowledgement: a wait for the board would end in kNoAnswer.
    EXPECT_EQ(watcher.StartRamalix(), code::kNoPermission);
    EXPECT_EQ(messageOf(watcher, code::kNoPermission), QStringLiteral("Sem permissão para comandar a placa"));
    EXPECT_EQ(watcher.PickUp(1, 100), code::kNoPermission);
    EXPECT_EQ(watcher.PortCount(), 2);
    EXPECT_EQ(watcher.IdleStart(2), board::kSuccess);
    host->addEvent(ring(1, 2));
    EXPECT_TRUE(waitFor([&] { return delivered.seen == QStringList{"R2"}; }));
}

TEST_F(RemoteBoardTest, BoardThatDoesNotAnswerCostsOneWaitAndIsUsedAgainWhenItAnswers)
{
    RemoteBoard remote(as(bina::remote::testing::kCommander, 500));
    ASSERT_EQ(remote.StartRamalix(), board::kSuccess);
    host->freeze(3s);
    EXPECT_EQ(remote.SetTwist(1, 10, 0), code::kNoAnswer);
    EXPECT_EQ(messageOf(remote, code::kNoAnswer), QStringLiteral("A placa remota não respondeu em 0,5 s"));
    // No second wait while the board has said nothing since, and the text says why.
    QElapsedTimer second;
    second.start();
    EXPECT_EQ(remote.SetSilenceThreshold(1, -30), code::kNoAnswer);
    EXPECT_LT(second.elapsed(), 400);  // the time-out is 500 ms; failing at once takes about none
    EXPECT_EQ(messageOf(remote, code::kNoAnswer),
              QStringLiteral("A placa remota está fora do ar: não respondeu ao pedido anterior"));
    EXPECT_TRUE(waitFor([&] { return remote.SetTwist(1, 10, 0) == board::kSuccess; }));
}

TEST_F(RemoteBoardTest, BoardNotConnectedIsNotWaitedFor)
{
    RemoteBoard remote(as(bina::remote::testing::kCommander, 60000));
    ASSERT_EQ(remote.StartRamalix(), board::kSuccess);
    host.reset();
    // The broker says no one takes the request: with a minute to wait, only that ends it.
    EXPECT_EQ(remote.HangUp(1), code::kNoAnswer);
    EXPECT_EQ(messageOf(remote, code::kNoAnswer),
              QStringLiteral("A placa remota não respondeu: o bina-board está fora do ar"));
    host = std::make_unique<BoardHost>(broker, settingsPath, kPrefix);
    ASSERT_TRUE(host->waitReady());
    EXPECT_EQ(remote.StartRamalix(), board::kSuccess);
}

TEST_F(RemoteBoardTest, BrokerAwayIsOneLineEachWayAndItsEventsAreReadBack)
{
    LogLines log;
    RemoteBoard remote(as(bina::remote::testing::kCommander), log.sink());
    Delivered delivered(remote);
    ringThenLoseTheBroker(remote, delivered);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(messageOf(remote, code::kNoBroker).startsWith(QStringLiteral("Sem conexão com o broker MQTT")));
    // What the board recorded while the broker was away.
    host->addEvent(ring(2, 1), false);
    host->addEvent(callerId(3, 1, "4832221100", "BETO"), false);
    // Away long enough for the client to have tried again (and failed) a few times.
    QElapsedTimer away;
    away.start();
    waitFor([&] { return away.elapsed() > 2000; });
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitFor([&] { return delivered.seen.size() == 3; }));
    host->addEvent(ring(4, 1));
    ASSERT_TRUE(waitFor([&] { return delivered.seen.size() == 4; }));
    EXPECT_EQ(delivered.seen, (QStringList{"R1", "R1", "C1 4832221100 BETO", "R1"}));
    EXPECT_EQ(remote.HangUp(1), board::kSuccess);
    EXPECT_EQ(log.count(QStringLiteral("perdida")), 1) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("não foi possível conectar")), 0) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("conectado a")), 2) << log.lines.join(u'\n').toStdString();
}

// A gateway's calls are in the board's record too (on lines, not ports): a whole page of them
// read back after a reconnect is passed over, and the port's event after it still arrives.
TEST_F(RemoteBoardTest, APageOfGatewayLineEventsReadBackNeitherReachesTheWindowNorEndsTheReadBack)
{
    RemoteBoard remote(as(bina::remote::testing::kCommander));
    Delivered delivered(remote);
    ringThenLoseTheBroker(remote, delivered);
    if (HasFatalFailure())
        return;
    std::int64_t id = 1;
    for (int i = 0; i < 600; ++i)
        host->addEvent({{"id", double(++id)}, {"line", "SIP-1"}, {"type", "callerid"}, {"number", "1133224455"}},
                       false);
    host->addEvent(callerId(++id, 1, "4832221100", "BETO"), false);
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitFor([&] { return delivered.seen.size() == 2; }));
    EXPECT_EQ(delivered.seen, (QStringList{"R1", "C1 4832221100 BETO"}));
}

TEST(RemoteBoardSettings, BrokenSettingsAreTheTextOfEveryOperation)
{
    RemoteSettings settings;
    settings.error = QStringLiteral("Valor inválido em [board] remote=x (use mqtt://ENDEREÇO:PORTA/ID_DA_PLACA)");
    RemoteBoard remote(settings);
    EXPECT_EQ(remote.StartRamalix(), board::kInvalidSettings);
    EXPECT_EQ(messageOf(remote, board::kInvalidSettings), settings.error);
    EXPECT_EQ(remote.PortCount(), 0);
    EXPECT_FALSE(remote.IsStarted());
}

}  // namespace
