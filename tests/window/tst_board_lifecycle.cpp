#include "expected_calls.h"
#include "form_harness.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

using Op = ScriptedBoard::Op;

class BoardLifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void inicia_data();
    void inicia();
    void finaliza_data();
    void finaliza();
    void close_data();
    void close();
};

void BoardLifecycleTest::load_data()
{
    QTest::addColumn<short>("dllCode");
    QTest::addColumn<short>("ocxCode");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("both 4.1") << short(0) << short(0) << QList<QByteArray>{zeroEnded("4.1"), zeroEnded("4.1")}
                              << QStringList{"<09:08:07> - Versão DLL -> 4.1", "<09:08:07> - Versão OCX -> 4.1"};
    QTest::newRow("OCX fails with 3") << short(0) << short(3) << QList<QByteArray>{zeroEnded("4.1"), zeroEnded("9.9")}
                                      << QStringList{"<09:08:07> - Versão DLL -> 4.1",
                                                     "<09:08:07> - Versão OCX -> Falha"};
    QTest::newRow("DLL fails") << short(-1) << short(0) << QList<QByteArray>{{}, zeroEnded("2.0")}
                               << QStringList{"<09:08:07> - Versão DLL -> Falha", "<09:08:07> - Versão OCX -> 2.0"};
    // The second query writes fewer bytes and no zero: the rest of the first text follows.
    QTest::newRow("buffer carried over") << short(0) << short(0) << QList<QByteArray>{zeroEnded("DLL 12.34"), "OCX"}
                                         << QStringList{"<09:08:07> - Versão DLL -> DLL 12.34",
                                                        "<09:08:07> - Versão OCX -> OCX 12.34"};
    QTest::newRow("nothing written") << short(0) << short(0) << QList<QByteArray>{{}, {}}
                                     << QStringList{"<09:08:07> - Versão DLL -> ", "<09:08:07> - Versão OCX -> "};
}

void BoardLifecycleTest::load()
{
    QFETCH(short, dllCode);
    QFETCH(short, ocxCode);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, lines);
    auto board = std::make_unique<ScriptedBoard>();
    board->queueResults(Op::GetVersion, {dllCode, ocxCode});
    board->queueBufferWrites(Op::GetVersion, {writes[0], writes[1]});
    FormHarness h(std::move(board));
    QCOMPARE(h.board().calls(), (QStringList{"GetVersion(buffer, short 0)", "GetVersion(buffer, short 1)"}));
    QCOMPARE(h.takeNewLines(), lines);
}

namespace {

// After a start the board's FSK state follows the box on every port.
QStringList fskOnEveryPort(short count, short on)
{
    QStringList calls{QStringLiteral("PortCount()")};
    for (short p = 1; p <= count; ++p)
        calls += QStringLiteral("EnableFskDetection(short& %1, short %2, short 0)").arg(p).arg(on);
    return calls;
}

QStringList settingsFor(short port)
{
    return {QStringLiteral("SetSilenceThreshold(short %1, short -30)").arg(port),
            QStringLiteral("SetTwist(short %1, short 10, short 0)").arg(port), idleSettingsCall(port, 0),
            QStringLiteral("IdleStart(short %1)").arg(port)};
}

}  // namespace

void BoardLifecycleTest::inicia_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("fskChecked");
    QTest::addColumn<short>("startCode");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<short>("portCount");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("lines");

    const QStringList started{"StartRamalix()", "GetReturnMessage(short& 0, buffer)"};
    const QStringList startedPort1Lines{"<09:08:07> - StartRamalix - Sucesso",
                                        "<09:08:07> - (Porta 1) - Placa inicializada com sucesso",
                                        "<09:08:07> - (Porta 1) - TWIST 1 : 10 TWIST 2 : 0 Limiar: -30 ",
                                        "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 0",
                                        "<09:08:07> - (Porta 1) - Monitoração iniciada com sucesso"};
    QTest::newRow("defaults after start")
        << "1" << false << short(0) << zeroEnded("Sucesso") << short(4)
        << started + fskOnEveryPort(4, 0) + QStringList{"PortCount()"} + settingsFor(1) << startedPort1Lines;
    QTest::newRow("FSK checked before the start")
        << "1" << true << short(0) << zeroEnded("Sucesso") << short(3)
        << started + fskOnEveryPort(3, 1) + QStringList{"PortCount()"} + settingsFor(1) << startedPort1Lines;
    // A board that started without its record runs, and its FSK follows the box too.
    QTest::newRow("started without the record")
        << "1" << true << short(8) << zeroEnded("Sem registro") << short(2)
        << QStringList{"StartRamalix()", "GetReturnMessage(short& 8, buffer)"} + fskOnEveryPort(2, 1) +
               QStringList{"PortCount()"} + settingsFor(1)
        << QStringList{"<09:08:07> - StartRamalix - Sem registro",
                       "<09:08:07> - (Porta 1) - Erro na Inicialização. Código : 8",
                       "<09:08:07> - (Porta 1) - TWIST 1 : 10 TWIST 2 : 0 Limiar: -30 ",
                       "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 0",
                       "<09:08:07> - (Porta 1) - Monitoração iniciada com sucesso"};
    // A board already running keeps its FSK state, whatever this window's box shows.
    QTest::newRow("already started")
        << "1" << false << short(2) << zeroEnded("J\xE1 iniciada") << short(2)
        << QStringList{"StartRamalix()", "GetReturnMessage(short& 2, buffer)", "PortCount()"} + settingsFor(1)
        << QStringList{"<09:08:07> - StartRamalix - Já iniciada",
                       "<09:08:07> - (Porta 1) - Erro na Inicialização. Código : 2",
                       "<09:08:07> - (Porta 1) - TWIST 1 : 10 TWIST 2 : 0 Limiar: -30 ",
                       "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 0",
                       "<09:08:07> - (Porta 1) - Monitoração iniciada com sucesso"};
    // A failed start has no ports to set.
    QTest::newRow("failed start on port 2")
        << "2" << true << short(5) << zeroEnded("Placa n\xE3o encontrada") << short(0)
        << QStringList{"StartRamalix()", "GetReturnMessage(short& 5, buffer)", "PortCount()", "PortCount()"} +
               settingsFor(2)
        << QStringList{"<09:08:07> - StartRamalix - Placa não encontrada",
                       "<09:08:07> - (Porta 2) - Erro na Inicialização. Código : 5",
                       "<09:08:07> - (Porta 2) - TWIST 1 : 10 TWIST 2 : 0 Limiar: -30 ",
                       "<09:08:07> - (Porta 2) - Propriedades setadas com sucesso -IdleSettings 0",
                       "<09:08:07> - (Porta 2) - Monitoração iniciada com sucesso"};
    // The start's result, the FSK state, the port count and the defaults go on without the port;
    // the settings for the port do not.
    QTest::newRow("unusable port") << "abc" << true << short(0) << zeroEnded("Sucesso") << short(2)
                                   << started + fskOnEveryPort(2, 1) + QStringList{"PortCount()"}
                                   << QStringList{"<09:08:07> - StartRamalix - Sucesso",
                                                  "<09:08:07> - Valor inválido em Porta: \"abc\"",
                                                  "<09:08:07> - Placa inicializada com sucesso"};
    QTest::newRow("unusable port, failed start")
        << "" << false << short(5) << zeroEnded("Placa n\xE3o encontrada") << short(0)
        << QStringList{"StartRamalix()", "GetReturnMessage(short& 5, buffer)", "PortCount()", "PortCount()"}
        << QStringList{"<09:08:07> - StartRamalix - Placa não encontrada", "<09:08:07> - Valor inválido em Porta: \"\"",
                       "<09:08:07> - Erro na Inicialização. Código : 5"};
}

void BoardLifecycleTest::inicia()
{
    QFETCH(QString, port);
    QFETCH(bool, fskChecked);
    QFETCH(short, startCode);
    QFETCH(QByteArray, message);
    QFETCH(short, portCount);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, lines);
    FormHarness h;
    h.board().setResult(Op::StartRamalix, startCode);
    h.board().setBufferWrite(Op::GetReturnMessage, message);
    h.board().setResult(Op::PortCount, portCount);
    h.setText("txtPorta", port);
    if (fskChecked)
        h.click("ckHabilitaFSK");
    h.forgetStartup();

    h.click("cmdInicia");

    QCOMPARE(h.board().calls(), calls);
    QCOMPARE(h.takeNewLines(), lines);
    QCOMPARE(h.control<QLabel>("lblNumPortas").text(), QString::number(portCount));
    QCOMPARE(h.control<QLineEdit>("txtTwist1").text(), QStringLiteral("10"));
    QCOMPARE(h.control<QLineEdit>("txtTwist2").text(), QStringLiteral("0"));
    QCOMPARE(h.control<QLineEdit>("txtLimiarSilencio").text(), QStringLiteral("-30"));
}

void BoardLifecycleTest::finaliza_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<short>("endCode");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("port 3") << "3" << short(0) << QStringList{"IdleAbort(short 3)", "EndRamalix()"}
                            << QStringList{"<09:08:07> - (Porta 3) - Finalizou IdleAbort...",
                                           "<09:08:07> - Placa finalizada com sucesso"};
    QTest::newRow("finish fails") << "1" << short(9) << QStringList{"IdleAbort(short 1)", "EndRamalix()"}
                                  << QStringList{"<09:08:07> - (Porta 1) - Finalizou IdleAbort...",
                                                 "<09:08:07> - Erro na finalização. Recomenda-se reiniciar o micro."};
    QTest::newRow("port 0") << "0" << short(0) << QStringList{"IdleAbort(short 0)", "EndRamalix()"}
                            << QStringList{"<09:08:07> - Finalizou IdleAbort...",
                                           "<09:08:07> - Placa finalizada com sucesso"};
}

void BoardLifecycleTest::finaliza()
{
    QFETCH(QString, port);
    QFETCH(short, endCode);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, lines);
    FormHarness h;
    h.board().setResult(Op::IdleAbort, 1);  // ignored
    h.board().setResult(Op::EndRamalix, endCode);
    h.setText("txtPorta", port);
    h.forgetStartup();
    h.click("cmdFinaliza");
    QCOMPARE(h.board().calls(), calls);
    QCOMPARE(h.takeNewLines(), lines);
}

void BoardLifecycleTest::close_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<short>("endCode");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("not started") << false << short(0) << QStringList{"IsStarted()"};
    QTest::newRow("started") << true << short(0) << QStringList{"IsStarted()", "EndRamalix()"};
    QTest::newRow("started, finish fails") << true << short(4) << QStringList{"IsStarted()", "EndRamalix()"};
}

void BoardLifecycleTest::close()
{
    QFETCH(bool, started);
    QFETCH(short, endCode);
    QFETCH(QStringList, calls);
    FormHarness h;
    h.board().started = started;
    h.board().setResult(Op::EndRamalix, endCode);
    h.forgetStartup();
    QVERIFY(h.form().close());
    QVERIFY(!h.form().isVisible());
    QCOMPARE(h.board().calls(), calls);
    QCOMPARE(h.takeNewLines(), QStringList());
}

QTEST_MAIN(BoardLifecycleTest)
#include "tst_board_lifecycle.moc"
