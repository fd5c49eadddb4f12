#include "board_fixture.h"

#include "component/detection_defaults.h"
#include "component/return_codes.h"
#include "component/softboard/board_settings.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace bina::softboard {
namespace {

using testing::BoardFolder;
using testing::messageFor;

// Every port operation, with arguments the board accepts, so only the port can make it fail.
struct PortCall {
    const char* name;
    std::function<short(SoftBoard&, short)> call;
};

const std::vector<PortCall>& portCalls()
{
    static const std::vector<PortCall> calls = {
        {"PickUp", [](SoftBoard& b, short p) { return b.PickUp(p, 100); }},
        {"HangUp", [](SoftBoard& b, short p) { return b.HangUp(p); }},
        {"SetSilenceThreshold", [](SoftBoard& b, short p) { return b.SetSilenceThreshold(p, -30); }},
        {"IdleStart", [](SoftBoard& b, short p) { return b.IdleStart(p); }},
        {"IdleAbort", [](SoftBoard& b, short p) { return b.IdleAbort(p); }},
        {"IdleSettings",
         [](SoftBoard& b, short p) {
             short signalling = 1;
             const short result = detection::idleSettings(b, p, signalling);
             EXPECT_EQ(signalling, 1) << "a refused call leaves the reference alone";
             return result;
         }},
        {"SetTwist", [](SoftBoard& b, short p) { return b.SetTwist(p, 10, 0); }},
        {"EnableFskDetection", [](SoftBoard& b, short p) { return b.EnableFskDetection(p, 1, 0); }},
    };
    return calls;
}

// Silent ports: the operations are checked without any audio running.
constexpr char kTwoSilentPorts[] = "[board]\nports=2\n[port1]\nsource=none\n[port2]\nsource=none\n";

TEST(BoardOperations, BeforeStartEveryPortCallSaysNotStarted)
{
    BoardFolder folder;
    folder.writeSettings(kTwoSilentPorts);
    SoftBoard board;
    EXPECT_FALSE(board.IsStarted());
    EXPECT_EQ(board.PortCount(), 0);
    for (const PortCall& c : portCalls()) {
        for (const short port : {short{1}, short{0}, short{-1}})
            EXPECT_EQ(c.call(board, port), code::kNotStarted) << c.name << " " << port;
    }
    short port = 1;
    EXPECT_EQ(board.GetCallerName(port), QStringLiteral(" "));
    EXPECT_EQ(board.EndRamalix(), code::kNotStarted);
    EXPECT_EQ(messageFor(board, code::kNotStarted), QStringLiteral("Placa não inicializada"));
}

TEST(BoardOperations, PortsOutsideTheBoardAreRefusedAndNamed)
{
    BoardFolder folder;
    folder.writeSettings(kTwoSilentPorts);
    SoftBoard board;
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_EQ(board.PortCount(), 2);
    for (const PortCall& c : portCalls()) {
        for (const short port : {short{0}, short{-1}, short{3}, short{32767}, short{-32768}}) {
            EXPECT_EQ(c.call(board, port), code::kInvalidPort) << c.name << " " << port;
            EXPECT_EQ(messageFor(board, code::kInvalidPort), QStringLiteral("Porta inválida: %1 (use 1 a 2)").arg(port))
                << c.name;
        }
        for (const short port : {short{1}, short{2}})
            EXPECT_EQ(c.call(board, port), code::kSuccess) << c.name << " " << port;
    }
    short outside = 3;
    EXPECT_EQ(board.GetCallerName(outside), QStringLiteral(" "));
    EXPECT_EQ(outside, 3);
}

TEST(BoardOperations, StartAndEndOrder)
{
    BoardFolder folder;
    folder.writeSettings(kTwoSilentPorts);
    SoftBoard board;
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_TRUE(board.IsStarted());
    EXPECT_EQ(board.StartRamalix(), code::kAlreadyStarted);
    EXPECT_EQ(board.PortCount(), 2);
    EXPECT_EQ(messageFor(board, code::kAlreadyStarted), QStringLiteral("Placa já inicializada"));
    EXPECT_EQ(board.EndRamalix(), code::kSuccess);
    EXPECT_FALSE(board.IsStarted());
    EXPECT_EQ(board.PortCount(), 0);
    EXPECT_EQ(board.IdleStart(1), code::kNotStarted);
    EXPECT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(board.PortCount(), 2);
}

TEST(BoardOperations, DefaultsWithoutASettingsFile)
{
    BoardFolder folder;
    SoftBoard board;
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(board.PortCount(), 4);
    EXPECT_GE(board.workerCount(), 1u);
    EXPECT_LE(board.workerCount(), 4u);
}

// bina-board hands the board the file it read itself: the board starts from those bytes even when
// the file has been edited since, so the board and bina-board's own readers never disagree.
TEST(BoardOperations, StartsFromTheSettingsFileItIsHanded)
{
    BoardFolder folder;
    const QString path = folder.writeSettings("[board]\nports=2\n[record]\ndatabase=none\n");
    SoftBoard::Options options;
    options.settingsPath = path;
    options.settingsFile = settings::SettingsFile::read(path, kMaxSettingsFileBytes);
    folder.writeSettings("[board]\nports=3\n[record]\ndatabase=none\n");
    SoftBoard board(options);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(board.PortCount(), 2);
}

// The window's board shares its workers as bina-board's does: a paced thread per 32 ports (up to
// one per core), since each wakes every block and a few ports cost less than the wake-ups.
TEST(BoardOperations, PacedPortsShareAWorkerPer32)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    for (const int ports : {4, 32, 33, 70}) {
        SCOPED_TRACE(ports);
        BoardFolder folder;
        folder.writeSettings("[board]\nports=" + QByteArray::number(ports) + "\n[record]\ndatabase=none\n");
        SoftBoard board;
        ASSERT_EQ(board.StartRamalix(), code::kSuccess);
        EXPECT_EQ(board.workerCount(), std::min<std::size_t>(cores, (ports + 31) / 32));
    }
}

TEST(BoardOperations, StartFailuresNameTheProblem)
{
    const struct {
        const char* what;
        QByteArray settings;
        short code;
        QString text;  // %1 is the folder
    } cases[] = {
        {"missing recording", "[board]\nports=2\n[port2]\nsource=wav:missing.wav\n", code::kSourceUnavailable,
         QStringLiteral("Arquivo não encontrado: %1/bina/missing.wav (porta 2)")},
        // Not UTF-8: the name quoted printable, each byte that is not UTF-8 a "?" in the buffer.
        {"missing recording named in Latin-1", "[board]\nports=1\n[port1]\nsource=wav:grava\xE7\xE3o.wav\n",
         code::kSourceUnavailable, QStringLiteral("Arquivo não encontrado: %1/bina/grava??o.wav (porta 1)")},
        {"not a recording", "[board]\nports=1\n[port1]\nsource=wav:softboard.ini\n", code::kSourceUnavailable,
         QStringLiteral("Arquivo WAV inválido: %1/bina/softboard.ini (porta 1)")},
        {"bad port count", "[board]\nports=0\n", code::kInvalidSettings,
         QStringLiteral("Valor inválido em [board] ports=0 (use 1 a 1024)")},
        {"unknown source", "[board]\nports=3\n[port3]\nsource=radio\n", code::kInvalidSettings,
         QStringLiteral(
             "Fonte desconhecida em [port3] source=radio (use sim, wav:ARQUIVO, capture:DISPOSITIVO ou none)")},
    };
    for (const auto& c : cases) {
        BoardFolder folder;
        folder.writeSettings(c.settings);
        SoftBoard board;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(board.StartRamalix(), c.code);
        EXPECT_FALSE(board.IsStarted());
        EXPECT_EQ(board.PortCount(), 0);
        EXPECT_EQ(messageFor(board, c.code), c.text.contains(QLatin1String("%1")) ? c.text.arg(folder.root()) : c.text);
    }
}

TEST(BoardOperations, StartNamesWhatTheSettingsFileGotWrong)
{
    BoardFolder folder;
    folder.writeSettings("[board]\nports=2\nports=1\n[BOARD]\nPORTS=9\n[port1]\nsorce=none\n");
    SoftBoard board;
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(board.PortCount(), 1);
    EXPECT_EQ(
        messageFor(board, code::kSuccess),
        QStringLiteral("Operação realizada com sucesso. Não entendido em softboard.ini: chave repetida [board] ports "
                       "(vale a última); seção desconhecida [BOARD]; chave desconhecida [port1] sorce"));
    EXPECT_EQ(messageFor(board, code::kSuccess), QStringLiteral("Operação realizada com sucesso")) << "told once";
}

TEST(BoardOperations, VersionsFitTheBuffer)
{
    SoftBoard board;
    for (const short which : {short{0}, short{1}}) {
        TextBuffer buffer;
        buffer.fill(0xAA);
        ASSERT_EQ(board.GetVersion(buffer, which), code::kSuccess);
        const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t{0});
        ASSERT_NE(end, buffer.end());
        EXPECT_GT(end - buffer.begin(), 0);
        EXPECT_TRUE(std::all_of(end + 1, buffer.end(), [](std::uint8_t b) { return b == 0xAA; }));
    }
    TextBuffer buffer{};
    board.GetVersion(buffer, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())).rfind("spandsp 0.", 0), 0u);
    TextBuffer untouched;
    untouched.fill(0xAA);
    EXPECT_EQ(board.GetVersion(untouched, 2), code::kInvalidArgument);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0xAA; }));
}

TEST(BoardOperations, SignallingIsWrittenBackAsApplied)
{
    BoardFolder folder;
    folder.writeSettings(kTwoSilentPorts);
    SoftBoard board;
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    const auto apply = [&board](short port, short type) {
        const short result = detection::idleSettings(board, port, type);
        return std::pair{result, type};
    };
    EXPECT_EQ(apply(1, 1), std::pair(code::kSuccess, short{1}));
    EXPECT_EQ(apply(1, 5), std::pair(code::kInvalidArgument, short{1}));   // refused: MFP still applies
    EXPECT_EQ(apply(2, -1), std::pair(code::kInvalidArgument, short{0}));  // port 2 never left DTMF
    EXPECT_EQ(apply(1, 0), std::pair(code::kSuccess, short{0}));
    EXPECT_TRUE(messageFor(board, code::kInvalidArgument).contains(QStringLiteral("porta 2")));
}

TEST(BoardOperations, RefusedValuesReturnInvalidArgument)
{
    BoardFolder folder;
    folder.writeSettings(kTwoSilentPorts);
    SoftBoard board;
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    short port = 1;
    EXPECT_EQ(board.SetTwist(1, 40, 0), code::kInvalidArgument);
    EXPECT_EQ(board.SetSilenceThreshold(1, 5), code::kInvalidArgument);
    EXPECT_EQ(board.EnableFskDetection(port, 7, 0), code::kInvalidArgument);
    EXPECT_EQ(board.PickUp(1, -1), code::kInvalidArgument);
    EXPECT_EQ(board.PickUp(1, 60001), code::kInvalidArgument);
    EXPECT_EQ(board.PickUp(1, 0), code::kSuccess);
}

TEST(BoardOperations, WithheldNumbersGetAWord)
{
    dsp::PortEvent event;
    event.kind = dsp::PortEvent::Kind::CallerId;
    event.callerId.reason = dsp::AbsenceReason::Private;
    EXPECT_EQ(SoftBoard::numberText(event), QStringLiteral("PRIVADO"));
    event.callerId.reason = dsp::AbsenceReason::Unavailable;
    EXPECT_EQ(SoftBoard::numberText(event), QStringLiteral("INDISPONÍVEL"));
    event.callerId.number = "1133224455";
    event.callerId.reason = dsp::AbsenceReason::None;
    EXPECT_EQ(SoftBoard::numberText(event), QStringLiteral("1133224455"));
}

}  // namespace
}  // namespace bina::softboard
