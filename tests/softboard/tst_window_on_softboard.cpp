#include "window_fixture.h"

#include "component/softboard/simulated_line.h"

#include <QFile>
#include <QTest>

using namespace bina::softboard;
using bina::softboard::testing::BoardFolder;
using bina::softboard::testing::callSpec;
using bina::softboard::testing::kStamp;
using bina::softboard::testing::line;
using bina::softboard::testing::waitFor;
using bina::softboard::testing::Window;

namespace {

QByteArray looping(const QString& file, int ports = 1)
{
    QByteArray text = "[board]\nports=" + QByteArray::number(ports) + "\n";
    for (int p = 1; p <= ports; ++p)
        text += "[port" + QByteArray::number(p) + "]\nsource=wav:" + file.toUtf8() + "\nloop=true\n";
    return text;
}

}  // namespace

class WindowOnSoftBoard : public QObject {
    Q_OBJECT

private slots:
    void dtmfCallOnPortOneIsLogged()
    {
        BoardFolder folder;
        folder.writeSettings(
            looping(folder.writeCall(QStringLiteral("a.wav"), callSpec(bina::dsp::SimSignalling::Dtmf, "1133224455"))));
        Window window;
        window.click("cmdInicia");
        const QString number = line(1, QStringLiteral("Número Identificado: 1133224455"));
        QVERIFY(waitFor([&] { return window.count(number) >= 2; }));
        const QStringList lines = window.lines();
        QVERIFY(lines.contains(QStringLiteral("<%1> - StartRamalix - Operação realizada com sucesso").arg(kStamp)));
        QVERIFY(lines.contains(line(1, QStringLiteral("Monitoração iniciada com sucesso"))));
        const qsizetype first = lines.indexOf(number);
        QCOMPARE(lines.mid(first, 4),
                 (QStringList{number, line(1, QStringLiteral("Ring")), line(1, QStringLiteral("Ring")), number}));
    }

    void defaultBoardRingsPortOneInRealTime()
    {
        BoardFolder folder;  // no settings file: four simulated lines
        Window window(0, 1.0);
        window.click("cmdInicia");
        QVERIFY(window.lines().contains(line(1, QStringLiteral("Placa inicializada com sucesso"))));
        QVERIFY(waitFor([&] { return window.count(line(1, QStringLiteral("Ring"))) >= 1; }, 30000));
        // Port 1's simulated calls are DTMF, whose caller ID comes before the ring.
        const QStringList lines = window.lines();
        const qsizetype ring = lines.indexOf(line(1, QStringLiteral("Ring")));
        QVERIFY(ring > 0);
        QVERIFY2(lines[ring - 1].startsWith(line(1, QStringLiteral("Número Identificado: "))),
                 qPrintable(lines.join(u'\n')));
    }

    // With nothing set but the window's defaults, every call on port 1 is identified.
    void defaultPortOneIdentifiesEveryCall()
    {
        BoardFolder folder;  // no settings file: four simulated lines
        Window window;
        window.click("cmdInicia");
        const QString ring = line(1, QStringLiteral("Ring"));
        const int rings = bina::softboard::SimulatedLine::kMaxRings;
        QVERIFY(waitFor([&] { return window.count(ring) >= 4 * rings; }));
        // A DTMF caller ID comes before its rings, so of four calls rung out at least three are
        // identified: the first may have sent its caller ID before Inicia had started monitoring
        // (a busy machine widens that moment), the others come after it.
        QVERIFY2(window.countContaining(QStringLiteral("(Porta 1) - Número Identificado: ")) >= 3,
                 qPrintable(window.lines().join(u'\n')));
    }

    void unmonitoredPortLogsNothing()
    {
        BoardFolder folder;
        folder.writeSettings(looping(
            folder.writeCall(QStringLiteral("a.wav"), callSpec(bina::dsp::SimSignalling::Dtmf, "21987654321")), 2));
        Window window(1);
        window.click("cmdInicia");
        QVERIFY(
            waitFor([&] { return window.countContaining(QStringLiteral("Número Identificado: 21987654321")) >= 3; }));
        QCOMPARE(window.countContaining(QStringLiteral("(Porta 2)")), 0);
    }

    void namesOnlyWithFskChecked()
    {
        BoardFolder folder;
        folder.writeSettings(looping(folder.writeCall(
            QStringLiteral("f.wav"), callSpec(bina::dsp::SimSignalling::V23, "4832221100", "ANA COSTA"))));
        Window window;
        window.click("cmdInicia");
        QVERIFY(waitFor([&] { return window.count(line(1, QStringLiteral("Ring"))) >= 9; }));
        QCOMPARE(window.countContaining(QStringLiteral("Número Identificado")), 0);
        window.click("ckHabilitaFSK");
        QVERIFY(waitFor([&] {
            return window.count(line(1, QStringLiteral("Número Identificado: 4832221100 - Nome:ANA COSTA"))) >= 2;
        }));
    }

    // The box checked before the start, and kept through a restart, is what the board does; also
    // when the board starts without its record (code 8) and runs all the same.
    void fskBoxCheckedBeforeTheStartHoldsAfterIt_data()
    {
        QTest::addColumn<bool>("recordBlocked");
        QTest::newRow("record written") << false;
        QTest::newRow("record unwritable") << true;
    }
    void fskBoxCheckedBeforeTheStartHoldsAfterIt()
    {
        QFETCH(bool, recordBlocked);
        BoardFolder folder;
        QByteArray settings = looping(folder.writeCall(
            QStringLiteral("f.wav"), callSpec(bina::dsp::SimSignalling::Bell202, "4832221100", "ANA COSTA")));
        if (recordBlocked) {
            // A file where the record's folder would be.
            QFile blocker(folder.path(QStringLiteral("ocupado")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            settings += "[record]\ndatabase=../ocupado/calls.sqlite\n";
        }
        folder.writeSettings(settings);
        Window window;
        window.click("ckHabilitaFSK");
        const QString named = line(1, QStringLiteral("Número Identificado: 4832221100 - Nome:ANA COSTA"));
        for (int start = 0; start < 2; ++start) {
            window.click("cmdInicia");
            const int before = window.count(named);
            QVERIFY2(waitFor([&] { return window.count(named) >= before + 2; }),
                     qPrintable(window.lines().join(u'\n')));
            window.click("cmdFinaliza");
        }
        QCOMPARE(window.count(line(1, QStringLiteral("Erro na Inicialização. Código : 8"))), recordBlocked ? 2 : 0);
        QCOMPARE(window.countContaining(QStringLiteral("Número Identificado")), window.count(named));
    }

    void mfpOnlyWithMfpApplied()
    {
        BoardFolder folder;
        folder.writeSettings(
            looping(folder.writeCall(QStringLiteral("m.wav"), callSpec(bina::dsp::SimSignalling::Mfp, "11912345678"))));
        Window window;
        window.click("cmdInicia");
        QVERIFY(waitFor([&] { return window.count(line(1, QStringLiteral("Ring"))) >= 6; }));
        QCOMPARE(window.countContaining(QStringLiteral("Número Identificado")), 0);
        window.click("optMFP");
        window.click("cmdAplica");
        QVERIFY(window.lines().contains(line(1, QStringLiteral("Propriedades setadas com sucesso -IdleSettings 1"))));
        QVERIFY(
            waitFor([&] { return window.count(line(1, QStringLiteral("Número Identificado: 11912345678"))) >= 2; }));
    }

    // What the board refuses is said in its words, and no line claims it was done.
    void refusedCommandsSayWhy()
    {
        BoardFolder folder;
        folder.writeSettings("[board]\nports=2\n[port1]\nsource=none\n[port2]\nsource=none\n");
        Window window;
        window.click("cmdAtende");  // before any start
        window.click("cmdInicia");
        window.type("txtPorta", QStringLiteral("0"));
        window.click("cmdDesligar");
        window.type("txtPorta", QStringLiteral("1"));
        window.type("txtTwist1", QStringLiteral("40"));
        window.type("txtLimiarSilencio", QStringLiteral("10"));
        window.click("cmdAplica");
        window.click("cmdFinaliza");
        window.click("cmdDesligar");
        const QStringList lines = window.lines();
        const qsizetype twist = lines.indexOf(line(1, QStringLiteral("TWIST 1 : 40 TWIST 2 : 0 Limiar: 10 ")));
        QVERIFY2(twist > 0, qPrintable(lines.join(u'\n')));
        const QStringList expected{
            line(1, QStringLiteral("PickUp - Placa não inicializada")),
            QStringLiteral("<%1> - HangUp - Porta inválida: 0 (use 1 a 2)").arg(kStamp),
            line(1, QStringLiteral("SetSilenceThreshold - Limiar de silêncio inválido: 10 (use -60 a 0) (porta 1)")),
            line(1, QStringLiteral("SetTwist - Twist 1 inválido: 40 (use 0 a 30) (porta 1)")),
            line(1, QStringLiteral("HangUp - Placa não inicializada")),
        };
        QStringList refused;
        for (const QString& l : lines) {
            if (l.contains(QStringLiteral(" - PickUp - ")) || l.contains(QStringLiteral(" - HangUp - ")) ||
                l.contains(QStringLiteral(" - Set")))
                refused += l;
        }
        QCOMPARE(refused, expected);
        // The refusals follow the line that shows the values.
        QCOMPARE(lines.mid(twist + 1, 2), expected.mid(2, 2));
        QCOMPARE(window.countContaining(QStringLiteral("Atendeu.....")), 0);
        QCOMPARE(window.countContaining(QStringLiteral("Desligou.....")), 0);
    }

    void missingRecordingIsExplainedInTheLog()
    {
        BoardFolder folder;
        folder.writeSettings("[board]\nports=2\n[port2]\nsource=wav:/nowhere/call.wav\n");
        Window window;
        window.click("cmdInicia");
        const QStringList lines = window.lines();
        QVERIFY2(
            lines.contains(QStringLiteral("<%1> - StartRamalix - Arquivo não encontrado: /nowhere/call.wav (porta 2)")
                               .arg(kStamp)),
            qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(line(1, QStringLiteral("Erro na Inicialização. Código : 5"))));
    }
};

QTEST_MAIN(WindowOnSoftBoard)
#include "tst_window_on_softboard.moc"
