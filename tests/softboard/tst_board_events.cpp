#include "board_fixture.h"

#include "component/detection_defaults.h"
#include "component/return_codes.h"
#include "dsp/wav.h"
#include "record/record_types.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

namespace bina::softboard {
namespace {

using testing::BoardFolder;
using testing::callSpec;
using testing::EventRecorder;
using testing::waitFor;
using testing::waitOffTheEventLoop;

// The recordings loop, so settings and monitoring set right after the start (while the workers
// already run, as fast as they can) are in force for the following rounds of the same call.
QByteArray loopingPorts(const QStringList& files)
{
    QByteArray text = "[board]\nports=" + QByteArray::number(files.size()) + "\n";
    for (int i = 0; i < files.size(); ++i)
        text += "[port" + QByteArray::number(i + 1) + "]\nsource=wav:" + files[i].toUtf8() + "\nloop=true\n";
    return text;
}

SoftBoard::Options unpaced(unsigned maxThreads = 0)
{
    SoftBoard::Options options;
    options.speed = 0;
    options.maxThreads = maxThreads;
    return options;
}

std::unique_ptr<SoftBoard> unpacedBoard(unsigned maxThreads = 0)
{
    return std::make_unique<SoftBoard>(unpaced(maxThreads));
}

// Events the workers have queued for each port, delivered or not.
struct QueuedCount {
    static constexpr int kPorts = 8;
    std::array<std::atomic<int>, kPorts + 1> ports{};
    int operator[](short port) const { return ports[port].load(); }
    int total() const
    {
        int sum = 0;
        for (const auto& port : ports)
            sum += port.load();
        return sum;
    }
    void countOn(SoftBoard::Options& options)
    {
        options.onQueued = [this](short port, const record::EventRow&) { ++ports[port]; };
    }
};

// A board whose ports all loop one recorded call, with a recorder on its events; started.
struct LoopingBoard {
    LoopingBoard(const dsp::CallSpec& spec, int ports = 1, unsigned maxThreads = 0)
    {
        const QString call = folder.writeCall(QStringLiteral("call.wav"), spec);
        folder.writeSettings(loopingPorts(QStringList(ports, call)));
        SoftBoard::Options options = unpaced(maxThreads);
        queued.countOn(options);
        board = std::make_unique<SoftBoard>(options);
        seen = std::make_unique<EventRecorder>(*board);
        started = board->StartRamalix();
    }
    LoopingBoard(const LoopingBoard&) = delete;
    LoopingBoard& operator=(const LoopingBoard&) = delete;
    // Waits, without delivering anything, until an event is queued that has not been delivered.
    bool eventInFlight()
    {
        const std::size_t delivered = seen->events.size();
        return waitOffTheEventLoop([&] { return static_cast<std::size_t>(queued.total()) > delivered; });
    }
    BoardFolder folder;
    QueuedCount queued;
    std::unique_ptr<SoftBoard> board;
    std::unique_ptr<EventRecorder> seen;
    short started = -1;
};

short applyWindowSettings(SoftBoard& board, short port, short signalling)
{
    return detection::idleSettings(board, port, signalling);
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
    ASSERT_EQ(detection::idleSettings(board, 1, dtmf, {.callerIdOn = false}), code::kSuccess);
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
    ASSERT_TRUE(run.eventInFlight());
    ASSERT_EQ(board.EndRamalix(), code::kSuccess);
    const std::size_t atEnd = seen.events.size();
    // Whatever the workers had posted is discarded, not emitted for a board that has ended.
    QCoreApplication::sendPostedEvents(&board);
    EXPECT_EQ(seen.events.size(), atEnd);

    // Restarted and destroyed with events queued: nothing may touch the gone board.
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    for (short port = 1; port <= 4; ++port)
        board.IdleStart(port);
    ASSERT_TRUE(waitFor([&] { return seen.events.size() >= atEnd + 10; }));
    ASSERT_TRUE(run.eventInFlight());
    run.seen.reset();
    run.board.reset();
    QCoreApplication::sendPostedEvents();
}

// An event checked at detection can still meet a port that stopped being monitored, or a board
// that ended and started again, before it is delivered. Each case queues one for certain, changes
// the board before the event loop runs, then delivers everything queued.
TEST(BoardEvents, EventsThatNoLongerApplyWhenDeliveredAreDropped)
{
    const struct {
        const char* what;
        int portsBefore;
        short eventPort;
        bool restart;  // else IdleAbort on the event's port
    } cases[] = {
        {"port no longer monitored", 1, 1, false},
        {"ended run, its port monitored again in the new one", 1, 1, true},
        {"ended run with more ports than the new one", 2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopingBoard run(callSpec(dsp::SimSignalling::Dtmf, "1133224455"), c.portsBefore);
        ASSERT_EQ(run.started, code::kSuccess);
        SoftBoard& board = *run.board;
        ASSERT_EQ(board.IdleStart(c.eventPort), code::kSuccess);
        ASSERT_TRUE(waitOffTheEventLoop([&] { return run.queued[c.eventPort] >= 1; }));
        if (c.restart) {
            ASSERT_EQ(board.EndRamalix(), code::kSuccess);
            // A silent port 1 only: whatever arrives can only come from the ended run.
            run.folder.writeSettings("[board]\nports=1\n[port1]\nsource=none\n");
            ASSERT_EQ(board.StartRamalix(), code::kSuccess);
            ASSERT_EQ(board.IdleStart(1), code::kSuccess);
        } else {
            ASSERT_EQ(board.IdleAbort(c.eventPort), code::kSuccess);
        }
        QCoreApplication::sendPostedEvents(&board);
        EXPECT_EQ(run.seen->kinds(1) + run.seen->kinds(2), QString());
    }
}

TEST(BoardEvents, SettingsMadeBeforeTheAudioHoldFromTheFirstSample)
{
    // An FSK call right at the start of a recording played once, as fast as the board can: it is
    // reported only if monitoring and FSK were on before the first block.
    BoardFolder folder;
    const QString call =
        folder.writeCall(QStringLiteral("call.wav"), callSpec(dsp::SimSignalling::Bell202, "4832221100", "ANA COSTA"));
    folder.writeSettings("[board]\nports=2\n[port1]\nsource=wav:" + call.toUtf8() +
                         "\n[port2]\nsource=wav:" + call.toUtf8() + "\n");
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

// A recording whose name is not UTF-8 (Latin-1 "gravação.wav") is played: the settings file names
// it by its bytes.
TEST(BoardEvents, RecordingNamedInLatin1IsPlayed)
{
    BoardFolder folder;
    const QString call =
        folder.writeCall(QStringLiteral("call.wav"), callSpec(dsp::SimSignalling::Bell202, "4832221100", "ANA COSTA"));
    const QByteArray latin1 = QFile::encodeName(folder.root()) + "/grava\xE7\xE3o.wav";
    ASSERT_EQ(std::rename(QFile::encodeName(call).constData(), latin1.constData()), 0);
    folder.writeSettings("[board]\nports=2\n[port1]\nsource=wav:" + latin1 +
                         "\n[port2]\nsource=wav:../grava\xE7\xE3o.wav\n");
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) {
        for (short port = 1; port <= 2; ++port) {
            short asked = port;
            ASSERT_EQ(board.EnableFskDetection(asked, 1, 0), code::kSuccess);
            ASSERT_EQ(board.IdleStart(port), code::kSuccess);
        }
    };
    SoftBoard board(options);
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess)
        << testing::messageFor(board, code::kSourceUnavailable).toStdString();
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') == 1 && seen.count(2, 'C') == 1; }));
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("4832221100"));
        }
    }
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
                             return std::to_string(info.param.ports) + "PortsOn" + std::to_string(info.param.threads) +
                                    "Workers";
                         });

TEST(BoardEvents, AnsweringStopsASimulatedCallsRings)
{
    BoardFolder folder;
    const QString clock = folder.path(QStringLiteral("clock.wav"));
    std::vector<std::int16_t> samples = dsp::synthesizeSilence(30.0);
    const std::vector<std::int16_t> call = dsp::synthesizeCall(callSpec(dsp::SimSignalling::Dtmf, "1100000000"));
    samples.insert(samples.end(), call.begin(), call.end());
    ASSERT_TRUE(dsp::writeWav(QFile::encodeName(clock).toStdString(), samples));
    folder.writeSettings("[board]\nports=2\n[port1]\nsource=sim\n[port2]\nsource=wav:" + clock.toUtf8() + "\n");
    SoftBoard::Options options;
    options.speed = 4;  // the window answers within a ring's 4 s pause (1 s here)
    SoftBoard board(options);
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    short port = 1;
    ASSERT_EQ(board.EnableFskDetection(port, 1, 0), code::kSuccess);
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);
    ASSERT_EQ(board.IdleStart(2), code::kSuccess);
    bool answered = false;
    seen.onEvent = [&](const testing::SeenEvent& e) {
        if (e.kind == 'R' && !answered) {
            answered = true;
            board.PickUp(1, 100);
        }
    };
    ASSERT_TRUE(waitFor([&] { return answered; }));
    // Port 2's call marks 30 s of line time: port 1 has been off the hook for over 20 s, in which,
    // unanswered, its call would have rung three more times.
    ASSERT_TRUE(waitFor([&] { return seen.count(2, 'C') >= 1; }));
    EXPECT_EQ(seen.kinds(1), QStringLiteral("CR"));
    ASSERT_EQ(board.HangUp(1), code::kSuccess);
    // Back on-hook the next call comes, its caller ID first (port 1's calls are DTMF).
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 2; }));
    EXPECT_EQ(seen.kinds(1), QStringLiteral("CRC"));
}

}  // namespace
}  // namespace bina::softboard
