// The board on a private PulseAudio server: a port captures the monitor of a null sink while a
// recorded call is played into the sink.

#include "board_fixture.h"
#include "pulse_skip.h"

#include "component/return_codes.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace bina::softboard {
namespace {

using bina::test::PulseServer;
using testing::BoardFolder;
using testing::callSpec;
using testing::EventRecorder;
using testing::messageFor;
using testing::waitFor;

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

bool sourceListed(const PulseServer& server, const char* name)
{
    // pactl prints to /dev/null here; grep's exit status says whether the name is there.
    return server.run({"sh", "-c", std::string("pactl list short sources | cut -f2 | grep -qx '") + name + "'"});
}

struct LiveCall {
    const char* label;
    dsp::SimSignalling signalling;
    const char* number;
    const char* name;
    bool fsk;
    const char* kinds;  // the port's events in order, R ring, C caller ID
};

class CaptureBoard : public ::testing::TestWithParam<LiveCall> {};

TEST_P(CaptureBoard, CallPlayedIntoTheDeviceIsDecoded)
{
    const PulseServer server;
    BINA_NEED_PULSE(server);
    const LiveCall& c = GetParam();
    const BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("call.wav"), callSpec(c.signalling, c.number, c.name), 1.0);
    folder.writeSettings(QByteArray("[board]\nports=2\n[port1]\nsource=none\n[port2]\nsource=capture:") +
                         PulseServer::kMonitor + "\n");
    SoftBoard board;
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess) << messageFor(board, code::kSourceUnavailable).toStdString();
    short port = 2;
    ASSERT_EQ(board.EnableFskDetection(port, c.fsk ? 1 : 0, 0), code::kSuccess);
    ASSERT_EQ(board.IdleStart(2), code::kSuccess);

    const pid_t player = server.start({"paplay", "-d", PulseServer::kSink, local(call)});
    const QString wanted = QString::fromLatin1(c.kinds);
    waitFor([&] { return seen.kinds(2).size() >= wanted.size(); });
    EXPECT_TRUE(PulseServer::wait(player));
    QTest::qWait(1000);  // nothing more may follow

    EXPECT_EQ(seen.kinds(2), wanted);
    for (const auto& e : seen.events) {
        if (e.kind == 'C') {
            EXPECT_EQ(e.number, QString::fromLatin1(c.number));
            EXPECT_EQ(e.name, *c.name ? QString::fromUtf8(c.name) : QStringLiteral(" "));
        }
    }
    EXPECT_EQ(board.EndRamalix(), code::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Calls, CaptureBoard,
                         ::testing::Values(LiveCall{"Dtmf", dsp::SimSignalling::Dtmf, "1133224455", "", false, "CRR"},
                                           LiveCall{"Bell202WithName", dsp::SimSignalling::Bell202, "11987654321",
                                                    "Maria da Silva", true, "RCRR"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CaptureDevice, AbsentDeviceFailsTheStartNamingIt)
{
    const PulseServer server;
    BINA_NEED_PULSE(server);
    const BoardFolder folder;
    folder.writeSettings("[board]\nports=2\n[port2]\nsource=capture:no_such_source\n");
    SoftBoard board;
    EXPECT_EQ(board.StartRamalix(), code::kSourceUnavailable);
    EXPECT_EQ(messageFor(board, code::kSourceUnavailable),
              QStringLiteral("Dispositivo de captura não encontrado: no_such_source (porta 2)"));
    EXPECT_FALSE(board.IsStarted());
    EXPECT_EQ(board.PortCount(), 0);
}

TEST(CaptureDevice, NoSoundServerFailsTheStartNamingTheDevice)
{
    const BoardFolder folder;
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(folder.path(QStringLiteral("no-server"))));
    folder.writeSettings("[board]\nports=1\n[port1]\nsource=capture:default\n");
    SoftBoard board;
    EXPECT_EQ(board.StartRamalix(), code::kSourceUnavailable);
    EXPECT_EQ(messageFor(board, code::kSourceUnavailable),
              QStringLiteral("Servidor de áudio indisponível para o dispositivo de captura: default (porta 1)"));
    EXPECT_FALSE(board.IsStarted());
    qunsetenv("PULSE_SERVER");
}

// Removes the test sink (and so its monitor), leaving any other sink in place.
bool unplug(const PulseServer& server)
{
    return server.run({"sh", "-c",
                       std::string("pactl unload-module \"$(pactl list short modules | grep -E 'sink_name=") +
                           PulseServer::kSink + "([[:space:]]|$)' | cut -f1)\""});
}

bool plugBack(const PulseServer& server)
{
    return server.run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + PulseServer::kSink});
}

TEST(CaptureDevice, LostDeviceIdlesItsPortAndIsToldAtTheNextStart)
{
    const PulseServer server;
    BINA_NEED_PULSE(server);
    // Somewhere the server could move the stream to: a named device must not be swapped for it.
    ASSERT_TRUE(server.run({"pactl", "load-module", "module-null-sink", "sink_name=bina_other"}));
    const BoardFolder folder;
    const QString call = folder.writeCall(QStringLiteral("call.wav"), callSpec(dsp::SimSignalling::Dtmf, "4455"), 1.0);
    folder.writeSettings(QByteArray("[board]\nports=2\n[port1]\nsource=capture:") + PulseServer::kMonitor +
                         "\n[port2]\nsource=wav:" + call.toUtf8() + "\nloop=true\n");
    SoftBoard board;
    EventRecorder seen(board);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_EQ(board.IdleStart(1), code::kSuccess);
    ASSERT_EQ(board.IdleStart(2), code::kSuccess);

    ASSERT_TRUE(unplug(server));
    ASSERT_FALSE(sourceListed(server, PulseServer::kMonitor));
    // The other port's line goes on; its call takes seconds, long after the loss is known.
    EXPECT_TRUE(waitFor([&] { return seen.count(2, 'C') >= 1; }));
    EXPECT_EQ(seen.count(1, 'C') + seen.count(1, 'R'), 0);
    ASSERT_EQ(board.EndRamalix(), code::kSuccess);

    const QString lost =
        QStringLiteral("Dispositivo de captura desconectado durante o uso: bina_test.monitor (porta 1)");
    // Still gone: the start fails naming it, and tells of the loss.
    EXPECT_EQ(board.StartRamalix(), code::kSourceUnavailable);
    EXPECT_EQ(messageFor(board, code::kSourceUnavailable),
              QStringLiteral("Dispositivo de captura não encontrado: bina_test.monitor (porta 1). ") + lost);

    // Back: the start succeeds; the loss was told once already.
    ASSERT_TRUE(plugBack(server));
    EXPECT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(messageFor(board, code::kSuccess), QStringLiteral("Operação realizada com sucesso"));
    ASSERT_EQ(board.IdleStart(2), code::kSuccess);

    // Lost again, back before the next start: the success text carries the news, once.
    ASSERT_TRUE(unplug(server));
    const int callsBefore = seen.count(2, 'C');
    EXPECT_TRUE(waitFor([&] { return seen.count(2, 'C') > callsBefore; }));
    ASSERT_EQ(board.EndRamalix(), code::kSuccess);
    ASSERT_TRUE(plugBack(server));
    EXPECT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(messageFor(board, code::kSuccess), QStringLiteral("Operação realizada com sucesso. ") + lost);
    EXPECT_EQ(messageFor(board, code::kSuccess), QStringLiteral("Operação realizada com sucesso"));
}

}  // namespace
}  // namespace bina::softboard
