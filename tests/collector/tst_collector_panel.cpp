// The call panel on bina-collector, in Debian's chromium: every board's calls from a real
// PostgreSQL, the board filter, a report per board, and Agora kept live from the events the
// collectors store.
#include "central_calls.h"
#include "child_process.h"
#include "mosquitto_broker.h"
#include "postgres_server.h"

#include "collector/central_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

using namespace bina::test;
using namespace bina::record;
using namespace std::chrono_literals;

namespace {

// Fixed UTC base for finished calls, so their times do not depend on when the test runs; an offset
// of 20 minutes gives a start at 12:20:00.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

// Builds one call's events in the order they happen: caller id, then the answer if there was one,
// then the end. One handle ties them together, and each use of the function takes a new one, so
// two calls from the same board and port stay separate.
std::vector<NewEvent> call(const char* board, int port, const char* number, bool answered, bool ended, int minutes)
{
    const CallHandle handle = CallRecord::newCall();
    CallRow state;
    state.boardId = QString::fromLatin1(board);
    state.port = port;
    // A call that has not ended starts at the current time and ignores minutes, so it looks like
    // one in progress now.
    state.startUtc = ended ? kNoon.addSecs(60 * minutes) : QDateTime::currentDateTimeUtc();
    state.number = QString::fromLatin1(number);
    state.signalling = QStringLiteral("fsk");
    state.rings = 1;
    std::vector<NewEvent> events{{handle, state, EventType::CallerId, state.startUtc, {}}};
    if (answered) {
        state.answeredUtc = state.startUtc.addSecs(5);
        events.push_back({handle, state, EventType::Answer, state.answeredUtc, {}});
    }
    // With a start at 12:00:00, an answered call is picked up at 12:00:05 and ends at 12:00:30; an
    // unanswered one keeps answeredUtc unset.
    if (ended) {
        state.endUtc = state.startUtc.addSecs(30);
        appendCallEnd(events, {handle, state, EventType::CallEnd, state.endUtc, {}});
    }
    return events;
}

}  // namespace

TEST(CollectorPanel, EveryBoardsCallsTheBoardFilterAReportPerBoardAndAgoraLive)
{
    PostgresServer database;
    ASSERT_EQ(database.problem(), "");
    CentralCalls calls(database, QStringLiteral("rede"));
    ASSERT_EQ(calls.problem(), QString());
    // Three finished calls and one still open on loja2 port 3, spread over two boards so that the
    // filter and the per-board reports have something to tell apart.
    for (const auto& events : {call("loja1", 1, "1133224455", true, true, 0), call("loja1", 1, "4832221100", false, true, 10),
                               call("loja2", 1, "21987654321", false, true, 20),
                               call("loja2", 3, "4133335555", false, false, 0)})
        ASSERT_GT(calls.add(events), 0) << calls.problem().toStdString();
    {
        // Creates the account the browser signs in with below, so it must exist before the browser
        // script starts. The block closes this reader before the collector is launched.
        bina::collector::CentralReader reader(QString::fromStdString(database.url()), postgresPassword(database),
                                              QStringLiteral("rede"));
        QString error;
        ASSERT_TRUE(reader.open(&error)) << error.toStdString();
        ASSERT_TRUE(reader.setUser(QStringLiteral("gerente"), QStringLiteral("admin"), "senha do gerente", &error))
            << error.toStdString();
    }

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const int webPort = freeLoopbackPort();
    // No broker: the collector waits for it and the panel runs meanwhile.
    std::ofstream(folder + "/collector.ini") << "[collector]\ndatabase=" << database.url()
                                             << "\ndatabase_password_file=" << database.passwordFile()
                                             << "\norganisation=rede\n[mqtt]\nurl=mqtt://127.0.0.1:"
                                             << freeLoopbackPort() << "\nprotocol=5\n[web]\nlisten=127.0.0.1:"
                                             << webPort << "\n";
    ChildProcess collector;
    ASSERT_TRUE(collector.start({BINA_COLLECTOR, "--settings", folder + "/collector.ini"}, folder + "/collector.log"));
    // Also stops waiting when the process exits, so an early failure is reported at once and not
    // after a minute. The running check that follows is therefore still needed.
    ASSERT_TRUE(waitUntil([&] { return readFile(folder + "/collector.log").find("Painel de chamadas em") !=
                                       std::string::npos || !collector.running(); }, 60000ms))
        << readFile(folder + "/collector.log");
    ASSERT_TRUE(collector.running()) << readFile(folder + "/collector.log");

    // The browser says when it shows Agora; a call then stored by the collectors must appear there.
    const std::string handshake = folder + "/agora";
    const char* shots = std::getenv("BINA_SCREENSHOTS");
    ChildProcess browser;
    ASSERT_TRUE(browser.start({BINA_PYTHON, BINA_PANEL_SCRIPT, std::to_string(webPort), "gerente", "senha do gerente",
                               handshake, shots ? shots : ""},
                              folder + "/browser.log"));
    // True as well if the browser quit early, so the handshake file is checked again before the
    // live call is stored.
    const bool onAgora = waitUntil([&] { return !readFile(handshake).empty() || !browser.running(); }, 180000ms);
    EXPECT_TRUE(onAgora);
    if (!readFile(handshake).empty()) {
        // Port 2 of loja1 is unused until now and the call is left open, which makes it new to
        // Agora.
        EXPECT_GT(calls.add(call("loja1", 2, "4833334444", false, false, 0)), 0) << calls.problem().toStdString();
    }
    int code = -1;
    EXPECT_TRUE(browser.wait(240000ms, &code));
    EXPECT_EQ(code, 0) << readFile(folder + "/browser.log") << "\n" << readFile(folder + "/collector.log");
    // The collector must end with code 0 on SIGTERM; being killed by the signal would not count.
    collector.signal(SIGTERM);
    int collectorCode = -1;
    EXPECT_TRUE(collector.wait(30000ms, &collectorCode));
    EXPECT_EQ(collectorCode, 0) << readFile(folder + "/collector.log");
}
