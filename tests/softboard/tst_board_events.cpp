#include "board_fixture.h"

#include "component/softboard/return_codes.h"
#include "dsp/wav.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace bina::softboard {
namespace {

using testing::BoardFolder;
using testing::callSpec;
using testing::EventRecorder;
using testing::waitFor;

// The recordings loop, so settings and monitoring set right after the start (while the workers
// already run, as fast as they can) are in force for the following rounds of the same call.
QByteArray loopingPorts(const QStringList& files)
{
    QByteArray text = "[board]\nports=" + QByteArray::number(files.size()) + "\n";
    for (int i = 0; i < files.size(); ++i)
        text += "[port" + QByteArray::number(i + 1) + "]\nsource=wav:" + files[i].toUtf8() + "\nloop=true\n";
    return text;
}

std::unique_ptr<SoftBoard> unpacedBoard(unsigned maxThreads = 0)
{
    SoftBoard::Options options;
    options.speed = 0;
    options.maxThreads = maxThreads;
    return std::make_unique<SoftBoard>(options);
}

// A board whose ports all loop one recorded call, with a recorder on its events; started.
struct LoopingBoard {
    LoopingBoard(const dsp::CallSpec& spec, int ports = 1, unsigned maxThreads = 0)
    {
        const QString call = folder.writeCall(QStringLiteral("call.wav"), spec);
        folder.writeSettings(loopingPorts(QStringList(ports, call)));
        board = unpacedBoard(maxThreads);
        seen = std::make_unique<EventRecorder>(*board);
        started = board->StartRamalix();
    }
    BoardFolder folder;
    std::unique_ptr<SoftBoard> board;
    std::unique_ptr<EventRecorder> seen;
    short started = -1;
};

short applyWindowSettings(SoftBoard& board, short port, short signalling)
{
    return board.IdleSettings(port, true, 2, 1000, true, true, signalling, 1000, 20, QStringLiteral("@"));
}

TEST(BoardEvents, DtmfCallGivesItsCallerIdThenItsRingsInOrder)
{
    LoopingBoard run(callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    ASSERT_EQ(run.started, code::kSuccess);
    SoftBoard& board = *run.board;
    EventRecorder& seen = *run.seen;
    ASSERT_EQ(applyWindowSettings(board, 1, 0), code::kSuccess);
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);

    // Monitoring may begin anywhere in a round; from the first caller ID on, rounds repeat exactly.
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 3; }));
    const QString kinds = seen.kinds(1);
    const QString rounds = kinds.mid(kinds.indexOf(QLatin1Char('C'))).left(7);
    EXPECT_EQ(rounds, QStringLiteral("CRRCRRC")) << kinds.toStdString();
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("1133224455"));
            EXPECT_EQ(e.name, QStringLiteral(" "));
        }
    }
}

TEST(BoardEvents, UnmonitoredPortStaysQuiet)
{
    // One worker takes both ports block by block, so port 2's events are posted alongside port 1's.
    LoopingBoard run(callSpec(dsp::SimSignalling::Dtmf, "21987654321"), 2, 1);
    ASSERT_EQ(run.started, code::kSuccess);
    SoftBoard& board = *run.board;
    EventRecorder& seen = *run.seen;
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 3; }));
    EXPECT_EQ(seen.kinds(2), QString());

    // Switched over: nothing more from port 1, even what was already on its way.
    ASSERT_EQ(board.IdleAbort(1), code::kSuccess);
    ASSERT_EQ(board.IdleStart(2), code::kSuccess);
    const std::size_t before = seen.events.size();
    const int port1Before = seen.count(1, 'R') + seen.count(1, 'C');
    ASSERT_TRUE(waitFor([&] { return seen.count(2, 'C') >= 2; }));
    EXPECT_GT(seen.events.size(), before);
    EXPECT_EQ(seen.count(1, 'R') + seen.count(1, 'C'), port1Before);
}

TEST(BoardEvents, FskNamesOnlyWithFskDetection)
{
    LoopingBoard run(callSpec(dsp::SimSignalling::Bell202, "4832221100", "ANA COSTA"));
    ASSERT_EQ(run.started, code::kSuccess);
    SoftBoard& board = *run.board;
    EventRecorder& seen = *run.seen;
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);
    // Several whole rounds of the call with FSK off: rings only.
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'R') >= 9; }));
    EXPECT_EQ(seen.count(1, 'C'), 0);

    short port = 1;
    ASSERT_EQ(board.EnableFskDetection(port, 1, 0), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 2; }));
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("4832221100"));
            EXPECT_EQ(e.name, QStringLiteral("ANA COSTA"));
        }
    }
    EXPECT_EQ(board.GetCallerName(port), QStringLiteral("ANA COSTA"));
}

TEST(BoardEvents, MfpOnlyOnceMfpIsApplied)
{
    LoopingBoard run(callSpec(dsp::SimSignalling::Mfp, "11912345678"));
    ASSERT_EQ(run.started, code::kSuccess);
    SoftBoard& board = *run.board;
    EventRecorder& seen = *run.seen;
    ASSERT_EQ(applyWindowSettings(board, 1, 0), code::kSuccess);
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'R') >= 6; }));
    EXPECT_EQ(seen.count(1, 'C'), 0);

    ASSERT_EQ(applyWindowSettings(board, 1, 1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 2; }));
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("11912345678"));
        }
    }
}

TEST(BoardEvents, CallerIdOffKeepsTheRings)
{
    LoopingBoard run(callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    ASSERT_EQ(run.started, code::kSuccess);
    SoftBoard& board = *run.board;
    EventRecorder& seen = *run.seen;
    short dtmf = 0;
    ASSERT_EQ(board.IdleSettings(1, false, 2, 1000, true, true, dtmf, 1000, 20, QStringLiteral("@")), code::kSuccess);
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'R') >= 8; }));
    // At most a caller ID that was decoded before the settings reached the worker.
    EXPECT_LE(seen.count(1, 'C'), 1);
    const QString kinds = seen.kinds(1);
    EXPECT_EQ(kinds.mid(kinds.size() - 6), QStringLiteral("RRRRRR"));
}

TEST(BoardEvents, EndWhileEventsAreInFlightDropsThem)
{
    LoopingBoard run(callSpec(dsp::SimSignalling::Dtmf, "1133224455"), 4);
    ASSERT_EQ(run.started, code::kSuccess);
    SoftBoard& board = *run.board;
    EventRecorder& seen = *run.seen;
    for (short port = 1; port <= 4; ++port)
        board.IdleStart(port);
    ASSERT_TRUE(waitFor([&] { return seen.events.size() >= 10; }));
    ASSERT_EQ(board.EndRamalix(), code::kSuccess);
    const std::size_t atEnd = seen.events.size();
    // Whatever the workers had posted is discarded, not emitted for a board that has ended.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(seen.events.size(), atEnd);

    // Restarted and destroyed with events queued: nothing may touch the gone board.
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    for (short port = 1; port <= 4; ++port)
        board.IdleStart(port);
    ASSERT_TRUE(waitFor([&] { return seen.events.size() >= atEnd + 10; }));
    run.seen.reset();
    run.board.reset();
    waitFor([] { return false; }, 200);
}

TEST(BoardEvents, SettingsMadeBeforeTheAudioHoldFromTheFirstSample)
{
    // An FSK call right at the start of a recording played once, as fast as the board can: it is
    // reported only if monitoring and FSK were on before the first block.
    BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("call.wav"), callSpec(dsp::SimSignalling::Bell202, "4832221100", "ANA COSTA"));
    folder.writeSettings("[board]\nports=2\n[port1]\nsource=wav:" + call.toUtf8() + "\n[port2]\nsource=wav:" + call.toUtf8() + "\n");
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) {
        short port = 2;
        ASSERT_EQ(board.EnableFskDetection(port, 1, 0), code::kSuccess);
        ASSERT_EQ(board.IdleStart(2), code::kSuccess);
    };
    SoftBoard board(options);
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.kinds(2).size() >= 4; }));
    EXPECT_EQ(seen.kinds(2), QStringLiteral("RCRR"));
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("4832221100"));
            EXPECT_EQ(e.name, QStringLiteral("ANA COSTA"));
        }
    }
    // Port 1 was left as the start leaves it: not monitored.
    EXPECT_EQ(seen.kinds(1), QString());
}

// Unpaced, the ports pass from worker to worker a turn at a time. Each must still be played by one
// worker at a time, from where it was left: its own calls, each once a round, in line order.
struct PortsOnWorkers {
    int ports;
    unsigned threads;
};

class UnpacedPorts : public ::testing::TestWithParam<PortsOnWorkers> {};

QString callNumber(int port, int call)
{
    return QStringLiteral("7%1%2445566").arg(port, 2, 10, QLatin1Char('0')).arg(call);
}

TEST_P(UnpacedPorts, EveryPortGivesItsOwnCallsInLineOrder)
{
    constexpr int kCalls = 3;
    const PortsOnWorkers setup = GetParam();
    BoardFolder folder;
    QStringList files;
    for (int port = 1; port <= setup.ports; ++port) {
        std::vector<std::int16_t> samples;
        for (int call = 1; call <= kCalls; ++call) {
            const std::vector<std::int16_t> one =
                dsp::synthesizeCall(callSpec(dsp::SimSignalling::Dtmf, callNumber(port, call).toLatin1().constData()));
            const std::vector<std::int16_t> quiet = dsp::synthesizeSilence(8.0);
            samples.insert(samples.end(), one.begin(), one.end());
            samples.insert(samples.end(), quiet.begin(), quiet.end());
        }
        files += folder.path(QStringLiteral("port%1.wav").arg(port));
        ASSERT_TRUE(dsp::writeWav(QFile::encodeName(files.back()).toStdString(), samples));
    }
    folder.writeSettings(loopingPorts(files));
    const std::unique_ptr<SoftBoard> board = unpacedBoard(setup.threads);
    EventRecorder seen(*board);
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    for (short port = 1; port <= setup.ports; ++port)
        ASSERT_EQ(board->IdleStart(port), code::kSuccess);

    const auto allRounds = [&] {
        for (short port = 1; port <= setup.ports; ++port) {
            if (seen.count(port, 'C') < 3 * kCalls + 1)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(allRounds));
    for (short port = 1; port <= setup.ports; ++port) {
        // Monitoring starts anywhere in the recording; from the first caller ID on, nothing is
        // missing, doubled or out of place.
        QStringList numbers;
        for (const auto& e : seen.events) {
            if (e.port == port && e.kind == 'C')
                numbers += e.number;
        }
        int call = 1;
        while (call <= kCalls && callNumber(port, call) != numbers.front())
            ++call;
        ASSERT_LE(call, kCalls) << "port " << port << " gave " << numbers.front().toStdString();
        for (const QString& number : numbers) {
            EXPECT_EQ(number, callNumber(port, call)) << "port " << port;
            call = call % kCalls + 1;
        }
        const QString kinds = seen.kinds(port);
        const QString fromFirst = kinds.mid(kinds.indexOf(QLatin1Char('C')));
        EXPECT_EQ(fromFirst, QStringLiteral("CRR").repeated(fromFirst.size() / 3 + 1).left(fromFirst.size()))
            << "port " << port;
    }
}

// More ports than workers, several on one, and more workers asked for than there are ports.
INSTANTIATE_TEST_SUITE_P(BoardEvents, UnpacedPorts,
                         ::testing::Values(PortsOnWorkers{5, 1}, PortsOnWorkers{7, 3}, PortsOnWorkers{2, 4}),
                         [](const ::testing::TestParamInfo<PortsOnWorkers>& info) {
                             return std::to_string(info.param.ports) + "PortsOn" + std::to_string(info.param.threads)
                                    + "Workers";
                         });

TEST(BoardEvents, AnsweringStopsASimulatedCallsRings)
{
    BoardFolder folder;
    folder.writeSettings("[board]\nports=1\n[port1]\nsource=sim\n");
    SoftBoard::Options options;
    options.speed = 4;  // the window answers within a ring's 4 s pause (1 s here)
    SoftBoard board(options);
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    short port = 1;
    ASSERT_EQ(board.EnableFskDetection(port, 1, 0), code::kSuccess);
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);
    bool answered = false;
    seen.onEvent = [&](const testing::SeenEvent& e) {
        if (e.kind == 'R' && !answered) {
            answered = true;
            board.PickUp(1, 100);
        }
    };
    ASSERT_TRUE(waitFor([&] { return answered; }));
    // Off the hook for 20 s of line time: unanswered, the call would ring three more times.
    waitFor([] { return false; }, 5000);
    EXPECT_EQ(seen.kinds(1), QStringLiteral("CR"));
    ASSERT_EQ(board.HangUp(1), code::kSuccess);
    // Back on-hook the next call (FSK: a ring, then its caller ID) comes.
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 2; }));
    EXPECT_EQ(seen.kinds(1), QStringLiteral("CRRC"));
}

}  // namespace
}  // namespace bina::softboard
