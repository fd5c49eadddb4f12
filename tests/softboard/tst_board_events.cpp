#include "board_fixture.h"

#include "component/softboard/return_codes.h"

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

short applyWindowSettings(SoftBoard& board, short port, short signalling)
{
    return board.IdleSettings(port, true, 2, 1000, true, true, signalling, 1000, 20, QStringLiteral("@"));
}

TEST(BoardEvents, DtmfCallGivesItsCallerIdThenItsRingsInOrder)
{
    BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    folder.writeSettings(loopingPorts({call}));
    auto board = unpacedBoard();
    EventRecorder seen(*board);
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    ASSERT_EQ(applyWindowSettings(*board, 1, 0), code::kSuccess);
    ASSERT_EQ(board->IdleStart(1), code::kSuccess);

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
    BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "21987654321"));
    folder.writeSettings(loopingPorts({call, call}));
    // One worker takes both ports block by block, so port 2's events are posted alongside port 1's.
    auto board = unpacedBoard(1);
    EventRecorder seen(*board);
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    ASSERT_EQ(board->IdleStart(1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 3; }));
    EXPECT_EQ(seen.kinds(2), QString());

    // Switched over: nothing more from port 1, even what was already on its way.
    ASSERT_EQ(board->IdleAbort(1), code::kSuccess);
    ASSERT_EQ(board->IdleStart(2), code::kSuccess);
    const std::size_t before = seen.events.size();
    const int port1Before = seen.count(1, 'R') + seen.count(1, 'C');
    ASSERT_TRUE(waitFor([&] { return seen.count(2, 'C') >= 2; }));
    EXPECT_GT(seen.events.size(), before);
    EXPECT_EQ(seen.count(1, 'R') + seen.count(1, 'C'), port1Before);
}

TEST(BoardEvents, FskNamesOnlyWithFskDetection)
{
    BoardFolder folder;
    const QString call =
        folder.writeCall(QStringLiteral("fsk.wav"), callSpec(dsp::SimSignalling::Bell202, "4832221100", "ANA COSTA"));
    folder.writeSettings(loopingPorts({call}));
    auto board = unpacedBoard();
    EventRecorder seen(*board);
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    ASSERT_EQ(board->IdleStart(1), code::kSuccess);
    // Several whole rounds of the call with FSK off: rings only.
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'R') >= 9; }));
    EXPECT_EQ(seen.count(1, 'C'), 0);

    short port = 1;
    ASSERT_EQ(board->EnableFskDetection(port, 1, 0), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 2; }));
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("4832221100"));
            EXPECT_EQ(e.name, QStringLiteral("ANA COSTA"));
        }
    }
    EXPECT_EQ(board->GetCallerName(port), QStringLiteral("ANA COSTA"));
}

TEST(BoardEvents, MfpOnlyOnceMfpIsApplied)
{
    BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("mfp.wav"), callSpec(dsp::SimSignalling::Mfp, "11912345678"));
    folder.writeSettings(loopingPorts({call}));
    auto board = unpacedBoard();
    EventRecorder seen(*board);
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    ASSERT_EQ(applyWindowSettings(*board, 1, 0), code::kSuccess);
    ASSERT_EQ(board->IdleStart(1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'R') >= 6; }));
    EXPECT_EQ(seen.count(1, 'C'), 0);

    ASSERT_EQ(applyWindowSettings(*board, 1, 1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'C') >= 2; }));
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QStringLiteral("11912345678"));
        }
    }
}

TEST(BoardEvents, CallerIdOffKeepsTheRings)
{
    BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    folder.writeSettings(loopingPorts({call}));
    auto board = unpacedBoard();
    EventRecorder seen(*board);
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    short dtmf = 0;
    ASSERT_EQ(board->IdleSettings(1, false, 2, 1000, true, true, dtmf, 1000, 20, QStringLiteral("@")), code::kSuccess);
    ASSERT_EQ(board->IdleStart(1), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return seen.count(1, 'R') >= 8; }));
    // At most a caller ID that was decoded before the settings reached the worker.
    EXPECT_LE(seen.count(1, 'C'), 1);
    const QString kinds = seen.kinds(1);
    EXPECT_EQ(kinds.mid(kinds.size() - 6), QStringLiteral("RRRRRR"));
}

TEST(BoardEvents, EndWhileEventsAreInFlightDropsThem)
{
    BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("dtmf.wav"), callSpec(dsp::SimSignalling::Dtmf, "1133224455"));
    folder.writeSettings(loopingPorts({call, call, call, call}));
    auto board = unpacedBoard();
    EventRecorder seen(*board);
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    for (short port = 1; port <= 4; ++port)
        board->IdleStart(port);
    ASSERT_TRUE(waitFor([&] { return seen.events.size() >= 10; }));
    ASSERT_EQ(board->EndRamalix(), code::kSuccess);
    const std::size_t atEnd = seen.events.size();
    // Whatever the workers had posted is discarded, not emitted for a board that has ended.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(seen.events.size(), atEnd);

    // Restarted and destroyed with events queued: nothing may touch the gone board.
    ASSERT_EQ(board->StartRamalix(), code::kSuccess);
    for (short port = 1; port <= 4; ++port)
        board->IdleStart(port);
    ASSERT_TRUE(waitFor([&] { return seen.events.size() >= atEnd + 10; }));
    board.reset();
    waitFor([] { return false; }, 200);
}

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
