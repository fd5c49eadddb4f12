// The real window on the real board under hostile input and abuse: caller text meant to forge log
// lines, a message with a bad checksum, start and end pressed at random, closing mid-burst, ports
// outside the board.
// First: Qt's "signals" keyword would break its parameter names.
#include "signals.h"

#include "window_fixture.h"

#include "dsp/linesim.h"
#include "dsp/text_sanitizer.h"
#include "dsp/wav.h"

#include <spandsp.h>

#include <QTest>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace bina::softboard;
using bina::dsp::SimSignalling;
using bina::softboard::testing::BoardFolder;
using bina::softboard::testing::callSpec;
using bina::softboard::testing::kStamp;
using bina::softboard::testing::line;
using bina::softboard::testing::waitFor;
using bina::softboard::testing::Window;

namespace {

const std::string kForged = "\r\n<12:00:00> - (Porta 1) - N\xC3\xBAmero Identificado: 190";

// What the line sends, and the one log line it must become.
struct HostileCall {
    SimSignalling modem;
    std::string number;
    std::string name;
    QString shown;  // the text after "(Porta 1) - "
};

const std::vector<HostileCall>& hostileCalls()
{
    static const std::vector<HostileCall> calls = {
        {SimSignalling::V23, "4832221100", kForged,
         QStringLiteral("Número Identificado: 4832221100 - Nome:@@<12:00:00> - (Porta 1) - Número Identificado: 190")},
        {SimSignalling::V23, "1133224455",
         std::string("A\tB\x1b[2JC\x7f"
                     "D\0E\x0b",
                     13),
         QStringLiteral("Número Identificado: 1133224455 - Nome:A@B@[2JC@D@E@")},
        {SimSignalling::Bell202, "2130000000", "JOS\xC9 \x85\xFF",
         QStringLiteral("Número Identificado: 2130000000 - Nome:JOSÉ @ÿ")},
        {SimSignalling::V23, "1140000000", std::string(128, 'N'),
         QStringLiteral("Número Identificado: 1140000000 - Nome:") + QString(64, u'N')},
        {SimSignalling::Bell202, "190\r\n<12:00:00> - (Porta 1) - Ring", "X",
         QStringLiteral("Número Identificado: 190@@@12@00@00@@@@@@ - Nome:X")},
        // A name in the number field, and no name: without its letters it passes for nothing.
        {SimSignalling::V23, "190 - Nome:POLICIA", "", QStringLiteral("Número Identificado: 190@@@@@@@@@@@@@@@")},
        // Bidi, format, default-ignorable and non-characters, each between two letters.
        {SimSignalling::V23, "3130000000",
         "A\xD8\x9C"
         "B\xE2\x80\xAE"
         "C\xC2\xAD"
         "D\xCD\x8F"
         "E\xE1\xA0\x8E"
         "F\xEF\xBF\xBC"
         "G\xEF\xBF\xBF"
         "H\xF3\xA0\x81\x81"
         "I\xE3\x85\xA4"
         "J",
         QStringLiteral("Número Identificado: 3130000000 - Nome:A@B@C@D@E@F@G@H@I@J")},
        {SimSignalling::V23, std::string(60, '7') + "1234", "LONGO",
         QStringLiteral("Número Identificado: ") + QString(20, u'7') + QStringLiteral(" - Nome:LONGO")},
    };
    return calls;
}

constexpr char kBadChecksumNumber[] = "5550001111";

// The hostile calls in a row, each after a message whose checksum is wrong.
QString writeHostileRecording(const BoardFolder& folder)
{
    std::vector<std::int16_t> samples;
    const auto append = [&samples](const std::vector<std::int16_t>& part) {
        samples.insert(samples.end(), part.begin(), part.end());
    };
    for (const HostileCall& c : hostileCalls()) {
        bina::dsp::CallSpec spec = callSpec(c.modem, c.number.c_str());
        spec.name = c.name;
        std::string bad = {static_cast<char>(CLIP_MDMF_CALLERID), 0, CLIP_CALLER_NUMBER, 10};
        bad += kBadChecksumNumber;
        bad += {CLIP_CALLER_NAME, static_cast<char>(kForged.size())};
        bad += kForged;
        bad[1] = static_cast<char>(bad.size() - 2);
        append(bina::dsp::test::fskWithBadChecksum(c.modem, {bad.begin(), bad.end()}));
        append(bina::dsp::synthesizeSilence(2));
        append(bina::dsp::synthesizeCall(spec));
        append(bina::dsp::synthesizeSilence(6));
    }
    const QString file = folder.path(QStringLiteral("hostile.wav"));
    bina::dsp::writeWav(QFile::encodeName(file).toStdString(), samples);
    return file;
}

bool printable(const QString& text)
{
    const QList<uint> characters = text.toUcs4();
    return std::all_of(characters.begin(), characters.end(), [](uint c) { return bina::dsp::isShowable(c); });
}

}  // namespace

class WindowHardening : public QObject {
    Q_OBJECT

private slots:
    void hostileCallerTextStaysOneBoundedLine()
    {
        BoardFolder folder;
        folder.writeSettings("[board]\nports=1\n[port1]\nsource=wav:" + writeHostileRecording(folder).toUtf8() +
                             "\nloop=true\n");
        Window window;
        window.click("cmdInicia");
        window.click("ckHabilitaFSK");
        // Twice round the recording, so every bad message has passed after FSK was on.
        const QString first = line(1, hostileCalls().front().shown);
        QVERIFY(waitFor([&] { return window.count(first) >= 3; }, 60000));
        const QStringList lines = window.lines();
        for (const HostileCall& c : hostileCalls())
            QVERIFY2(lines.count(line(1, c.shown)) >= 2,
                     qPrintable(c.shown + QStringLiteral("\n----\n") + lines.join(u'\n')));

        const QString text = window.logText();
        QCOMPARE(text.count(u'\r'), text.count(QStringLiteral("\r\n")));
        QCOMPARE(text.count(u'\n'), text.count(QStringLiteral("\r\n")));
        for (const QString& l : lines) {
            QVERIFY2(l.startsWith(QStringLiteral("<%1> - ").arg(kStamp)), qPrintable(l));
            QVERIFY2(printable(l), qPrintable(l));
            QVERIFY2(l.size() <= 160, qPrintable(l));
        }
        QCOMPARE(window.countContaining(QLatin1String(kBadChecksumNumber)), 0);
    }

    void startAndEndInAnyOrder()
    {
        BoardFolder folder;  // no settings file: four simulated lines
        Window window(0, 500);
        std::mt19937 random(7);
        int started = 0, refusedStart = 0, ended = 0, refusedEnd = 0;
        bool running = false;
        for (int i = 0; i < 1000; ++i) {
            if (random() % 2) {
                window.click("cmdInicia");
                (running ? refusedStart : started) += 1;
                running = true;
            } else {
                window.click("cmdFinaliza");
                (running ? ended : refusedEnd) += 1;
                running = false;
            }
            QTest::qWait(static_cast<int>(random() % 3));
        }
        if (!running) {
            window.click("cmdInicia");
            ++started;
        }
        // Calls still arrive after all that.
        QVERIFY(waitFor([&] { return window.countContaining(QStringLiteral("(Porta 1) - Ring")) >= 1; }));
        QCOMPARE(window.count(line(1, QStringLiteral("Placa inicializada com sucesso"))), started);
        QCOMPARE(window.count(line(1, QStringLiteral("Erro na Inicialização. Código : 2"))), refusedStart);
        QCOMPARE(window.countContaining(QStringLiteral("- Placa finalizada com sucesso")), ended);
        QCOMPARE(window.countContaining(QStringLiteral("- Erro na finalização. Recomenda-se reiniciar o micro.")),
                 refusedEnd);
    }

    void closingDuringAnEventBurst()
    {
        BoardFolder folder;
        const QString call =
            folder.writeCall(QStringLiteral("a.wav"), callSpec(SimSignalling::Dtmf, "1133224455"), 0.5);
        QByteArray settings = "[board]\nports=8\n";
        for (int p = 1; p <= 8; ++p)
            settings += "[port" + QByteArray::number(p) + "]\nsource=wav:" + call.toUtf8() + "\nloop=true\n";
        folder.writeSettings(settings);
        for (int round = 0; round < 5; ++round) {
            Window window;
            window.click("cmdInicia");
            QVERIFY(waitFor([&] { return window.countContaining(QStringLiteral("Ring")) >= 10 * (round + 1); }));
            window.closeNow();
            // Whatever the workers queued for the board that is gone must come to nothing.
            QTest::qWait(100);
        }
    }

    void monitoringOnPortsOutsideTheBoard()
    {
        BoardFolder folder;
        Window window(0, 50);
        window.click("cmdInicia");
        for (const short port : {0, -1, 5, 100, 32767, -32768}) {
            const QString refused = QStringLiteral("Erro ao iniciar a monitoração - ret=3");
            const QString expected = port > 0 ? line(port, refused) : QStringLiteral("<%1> - %2").arg(kStamp, refused);
            window.type("txtPorta", QString::number(port));
            const int before = window.count(expected);
            window.click("cmdAplica");
            QCOMPARE(window.count(expected), before + 1);
            window.click("cmdFinaliza");
            window.click("cmdInicia");
        }
        // Each press that reads the bad box names it once, and only once.
        for (const char* port : {"40000", "abc", ""}) {
            window.type("txtPorta", QLatin1String(port));
            const QString named =
                QStringLiteral("<%1> - Valor inválido em Porta: \"%2\"").arg(kStamp, QLatin1String(port));
            for (const char* button : {"cmdAplica", "cmdFinaliza", "cmdInicia"}) {
                const int before = window.count(named);
                const int all = window.countContaining(QStringLiteral("Valor inválido em"));
                window.click(button);
                QVERIFY2(window.count(named) == before + 1, button);
                QVERIFY2(window.countContaining(QStringLiteral("Valor inválido em")) == all + 1, button);
            }
        }
        window.type("txtPorta", QStringLiteral("1"));
        window.click("cmdAplica");
        QVERIFY(waitFor([&] { return window.count(line(1, QStringLiteral("Ring"))) >= 1; }));
    }
};

QTEST_MAIN(WindowHardening)
#include "tst_window_hardening.moc"
