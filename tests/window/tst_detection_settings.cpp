#include "expected_calls.h"
#include "form_harness.h"

#include <QCheckBox>
#include <QTest>

using Op = ScriptedBoard::Op;

class DetectionSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void aplica_data();
    void aplica();
    void fskSwitch_data();
    void fskSwitch();
    void fskSwitchReachesTheLargestPortCount();
};

void DetectionSettingsTest::aplica_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("twist1");
    QTest::addColumn<QString>("twist2");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<bool>("mfp");
    QTest::addColumn<short>("settingsCode");
    QTest::addColumn<short>("signallingAfter");  // -1: the board leaves it alone
    QTest::addColumn<short>("startCode");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("lines");

    const auto defaultCalls = [](short port, short signalling) {
        return QStringList{QStringLiteral("SetSilenceThreshold(short %1, short -30)").arg(port),
                           QStringLiteral("SetTwist(short %1, short 10, short 0)").arg(port),
                           idleSettingsCall(port, signalling), QStringLiteral("IdleStart(short %1)").arg(port)};
    };
    const QString twistLine = "<09:08:07> - (Porta 1) - TWIST 1 : 10 TWIST 2 : 0 Limiar: -30 ";
    const QString monitorOk = "<09:08:07> - (Porta 1) - Monitoração iniciada com sucesso";

    QTest::newRow("defaults, DTMF") << "1"
                                    << "10"
                                    << "0"
                                    << "-30" << false << short(0) << short(-1) << short(0) << defaultCalls(1, 0)
                                    << QStringList{
                                           twistLine,
                                           "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 0",
                                           monitorOk};
    QTest::newRow("MFP") << "1"
                         << "10"
                         << "0"
                         << "-30" << true << short(0) << short(-1) << short(0) << defaultCalls(1, 1)
                         << QStringList{twistLine,
                                        "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 1",
                                        monitorOk};
    QTest::newRow("board changes the signalling")
        << "1"
        << "10"
        << "0"
        << "-30" << false << short(0) << short(5) << short(0) << defaultCalls(1, 0)
        << QStringList{twistLine, "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 5",
                       monitorOk};
    QTest::newRow("IdleSettings fails")
        << "1"
        << "10"
        << "0"
        << "-30" << false << short(2) << short(-1) << short(0) << defaultCalls(1, 0)
        << QStringList{twistLine, "<09:08:07> - (Porta 1) - Erro ao setar propriedades -IdleSettings", monitorOk};
    QTest::newRow("IdleStart returns 7")
        << "1"
        << "10"
        << "0"
        << "-30" << false << short(0) << short(-1) << short(7) << defaultCalls(1, 0)
        << QStringList{twistLine, "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 0",
                       "<09:08:07> - (Porta 1) - Erro ao iniciar a monitoração - ret=7"};
    QTest::newRow("texts as typed, numbers as sent")
        << "3"
        << "07"
        << "-2"
        << "+45" << false << short(0) << short(-1) << short(-4)
        << QStringList{"SetSilenceThreshold(short 3, short 45)", "SetTwist(short 3, short 7, short -2)",
                       idleSettingsCall(3, 0), "IdleStart(short 3)"}
        << QStringList{"<09:08:07> - (Porta 3) - TWIST 1 : 07 TWIST 2 : -2 Limiar: +45 ",
                       "<09:08:07> - (Porta 3) - Propriedades setadas com sucesso -IdleSettings 0",
                       "<09:08:07> - (Porta 3) - Erro ao iniciar a monitoração - ret=-4"};
}

void DetectionSettingsTest::aplica()
{
    QFETCH(QString, port);
    QFETCH(QString, twist1);
    QFETCH(QString, twist2);
    QFETCH(QString, threshold);
    QFETCH(bool, mfp);
    QFETCH(short, settingsCode);
    QFETCH(short, signallingAfter);
    QFETCH(short, startCode);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, lines);
    FormHarness h;
    h.board().setResult(Op::IdleSettings, settingsCode);
    if (signallingAfter >= 0)
        h.board().signallingAfter = signallingAfter;
    h.board().setResult(Op::IdleStart, startCode);
    h.setText("txtPorta", port);
    h.setText("txtTwist1", twist1);
    h.setText("txtTwist2", twist2);
    h.setText("txtLimiarSilencio", threshold);
    if (mfp)
        h.click("optMFP");
    h.forgetStartup();
    h.click("cmdAplica");
    QCOMPARE(h.board().calls(), calls);
    QCOMPARE(h.takeNewLines(), lines);
}

void DetectionSettingsTest::fskSwitch_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<short>("portCount");
    QTest::addColumn<short>("portAfter");  // what the board writes back into the port, -1 for nothing
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("on, 3 ports") << 1 << short(3) << short(-1)
                                 << QStringList{"PortCount()", "EnableFskDetection(short& 1, short 1, short 0)",
                                                "EnableFskDetection(short& 2, short 1, short 0)",
                                                "EnableFskDetection(short& 3, short 1, short 0)"};
    QTest::newRow("off again, 3 ports") << 2 << short(3) << short(-1)
                                        << QStringList{"PortCount()", "EnableFskDetection(short& 1, short 0, short 0)",
                                                       "EnableFskDetection(short& 2, short 0, short 0)",
                                                       "EnableFskDetection(short& 3, short 0, short 0)"};
    QTest::newRow("board rewrites the port")
        << 1 << short(2) << short(9)
        << QStringList{"PortCount()", "EnableFskDetection(short& 1, short 1, short 0)",
                       "EnableFskDetection(short& 2, short 1, short 0)"};
    QTest::newRow("0 ports") << 1 << short(0) << short(-1) << QStringList{"PortCount()"};
    QTest::newRow("negative count") << 1 << short(-2) << short(-1) << QStringList{"PortCount()"};
}

void DetectionSettingsTest::fskSwitch()
{
    QFETCH(int, clicks);
    QFETCH(short, portCount);
    QFETCH(short, portAfter);
    QFETCH(QStringList, calls);
    FormHarness h;
    h.board().setResult(Op::PortCount, portCount);
    if (portAfter >= 0)
        h.board().fskPortAfter = portAfter;
    for (int i = 1; i < clicks; ++i)
        h.click("ckHabilitaFSK");
    h.forgetStartup();
    h.click("ckHabilitaFSK");
    QCOMPARE(h.control<QCheckBox>("ckHabilitaFSK").isChecked(), clicks % 2 == 1);
    QCOMPARE(h.board().calls(), calls);
    QCOMPARE(h.takeNewLines(), QStringList());
}

void DetectionSettingsTest::fskSwitchReachesTheLargestPortCount()
{
    FormHarness h;
    h.board().setResult(Op::PortCount, 32767);
    h.forgetStartup();
    h.click("ckHabilitaFSK");
    const QStringList calls = h.board().calls();
    QCOMPARE(calls.size(), 1 + 32767);
    QCOMPARE(calls.last(), QStringLiteral("EnableFskDetection(short& 32767, short 1, short 0)"));
}

QTEST_MAIN(DetectionSettingsTest)
#include "tst_detection_settings.moc"
