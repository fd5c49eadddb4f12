// Broken recordings and settings that the other board tests do not already try: each start
// fails with a Portuguese text naming the problem (or starts, where that is the sound choice),
// and the board starts normally as soon as the file is fixed.
#include "board_fixture.h"

#include "component/return_codes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdint>

namespace bina::softboard {
namespace {

using testing::BoardFolder;
using testing::messageFor;

void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, std::uint32_t v)
{
    put16(b, static_cast<int>(v & 0xFFFF));
    put16(b, static_cast<int>(v >> 16));
}

// A RIFF/WAVE file: one fmt chunk, one data chunk claiming dataSize bytes, holding `data`.
QByteArray wav(int formatTag, int bits, std::uint32_t dataSize, const QByteArray& data)
{
    QByteArray b("RIFF");
    put32(b, 36 + dataSize);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, formatTag);
    put16(b, 1);
    put32(b, 8000);
    put32(b, 8000 * bits / 8);
    put16(b, bits / 8);
    put16(b, bits);
    b += "data";
    put32(b, dataSize);
    return b + data;
}

const QByteArray kSecond(16000, '\x10');

struct BadInput {
    const char* what;
    QByteArray recording;  // written as call.wav beside the settings, unless null
    QByteArray settings;
    short code;
    QString text;  // %1 is the settings folder
};

TEST(BadInputs, EachNamesItsProblemAndTheBoardStartsOnceFixed)
{
    const QByteArray onCall = "[board]\nports=2\n[port2]\nsource=wav:call.wav\n";
    const BadInput cases[] = {
        {"empty recording", QByteArray(""), onCall, code::kSourceUnavailable,
         QStringLiteral("Arquivo WAV inválido: %1/bina/call.wav (porta 2)")},
        {"header cut short", wav(1, 16, 16000, kSecond).left(30), onCall, code::kSourceUnavailable,
         QStringLiteral("Arquivo WAV inválido: %1/bina/call.wav (porta 2)")},
        {"no samples", wav(1, 16, 0, {}), onCall, code::kSourceUnavailable,
         QStringLiteral("Arquivo WAV sem áudio: %1/bina/call.wav (porta 2)")},
        {"unknown sample format", wav(0x1234, 16, 16000, kSecond), onCall, code::kSourceUnavailable,
         QStringLiteral("Arquivo WAV inválido: %1/bina/call.wav (porta 2)")},
        {"folder as recording", QByteArray(), "[board]\nports=1\n[port1]\nsource=wav:.\n", code::kSourceUnavailable,
         QStringLiteral("Caminho não é um arquivo: %1/bina (porta 1)")},
        {"port count -1", QByteArray(), "[board]\nports=-1\n", code::kInvalidSettings,
         QStringLiteral("Valor inválido em [board] ports=-1 (use 1 a 1024)")},
        {"port count 100000", QByteArray(), "[board]\nports=100000\n", code::kInvalidSettings,
         QStringLiteral("Valor inválido em [board] ports=100000 (use 1 a 1024)")},
        // Unknown keys and groups are left for other versions of the file: the board starts.
        {"unknown keys",
         QByteArray(),
         "[board]\nports=1\nspeed=fast\n[port1]\nsource=none\ncolour=red\n[modem]\nx=1\n",
         code::kSuccess,
         {}},
        // Data that stops before its header says it ends: what there is gets played.
        {"data cut short", wav(1, 16, 16000, kSecond.left(800)), onCall, code::kSuccess, {}},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        BoardFolder folder;
        const QString settings = folder.writeSettings(c.settings);
        if (!c.recording.isNull()) {
            QFile out(QFileInfo(settings).dir().filePath(QStringLiteral("call.wav")));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.recording);
        }
        SoftBoard board;
        ASSERT_EQ(board.StartRamalix(), c.code);
        if (c.code != code::kSuccess) {
            EXPECT_FALSE(board.IsStarted());
            const QString text = c.text.contains(QLatin1String("%1")) ? c.text.arg(folder.root()) : c.text;
            EXPECT_EQ(messageFor(board, c.code), text);
            folder.writeSettings("[board]\nports=2\n");
            EXPECT_EQ(board.StartRamalix(), code::kSuccess) << "after the file was fixed";
        }
        EXPECT_TRUE(board.IsStarted());
    }
}

TEST(BadInputs, SettingsFileInAMissingFolderGivesTheDefaults)
{
    SoftBoard::Options options;
    options.settingsPath = QStringLiteral("/nonexistent/bina/softboard.ini");
    SoftBoard board(options);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    EXPECT_EQ(board.PortCount(), 4);
}

}  // namespace
}  // namespace bina::softboard
