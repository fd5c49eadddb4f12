#include "form_harness.h"

#include <QTest>

using Op = ScriptedBoard::Op;

class LineCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void command_data();
    void command();
};

void LineCommandsTest::command_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("port");
    QTest::addColumn<short>("code");
    QTest::addColumn<QByteArray>("message");  // what GetReturnMessage writes for the code
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("line");
    QTest::newRow("Atende port 3") << "cmdAtende"
                                   << "3" << short(0) << QByteArray()
                                   << QStringList{"PickUp(short 3, int32 100)"}
                                   << "<09:08:07> - (Porta 3) - Atendeu.....";
    QTest::newRow("Desligar port 12") << "cmdDesligar"
                                      << "12" << short(0) << QByteArray() << QStringList{"HangUp(short 12)"}
                                      << "<09:08:07> - (Porta 12) - Desligou.....";
    // A refused command says why, in the board's words, and never that it was done.
    QTest::newRow("Atende, board not started")
        << "cmdAtende"
        << "1" << short(1) << zeroEnded("Placa n\xE3o inicializada")
        << QStringList{"PickUp(short 1, int32 100)", "GetReturnMessage(short& 1, buffer)"}
        << "<09:08:07> - (Porta 1) - PickUp - Placa não inicializada";
    QTest::newRow("Atende port 0") << "cmdAtende"
                                   << "0" << short(3) << zeroEnded("Porta inv\xE1lida")
                                   << QStringList{"PickUp(short 0, int32 100)", "GetReturnMessage(short& 3, buffer)"}
                                   << "<09:08:07> - PickUp - Porta inválida";
    QTest::newRow("Desligar port 0") << "cmdDesligar"
                                     << "0" << short(3) << zeroEnded("Porta inv\xE1lida")
                                     << QStringList{"HangUp(short 0)", "GetReturnMessage(short& 3, buffer)"}
                                     << "<09:08:07> - HangUp - Porta inválida";
    QTest::newRow("Desligar port -2") << "cmdDesligar"
                                      << "-2" << short(3) << zeroEnded("Porta inv\xE1lida")
                                      << QStringList{"HangUp(short -2)", "GetReturnMessage(short& 3, buffer)"}
                                      << "<09:08:07> - HangUp - Porta inválida";
    QTest::newRow("Atende, remote board silent")
        << "cmdAtende"
        << "2" << short(20) << zeroEnded("A placa remota n\xE3o respondeu em 2 s")
        << QStringList{"PickUp(short 2, int32 100)", "GetReturnMessage(short& 20, buffer)"}
        << "<09:08:07> - (Porta 2) - PickUp - A placa remota não respondeu em 2 s";
    QTest::newRow("Desligar, watch-only login")
        << "cmdDesligar"
        << "2" << short(21) << zeroEnded("Sem permiss\xE3o")
        << QStringList{"HangUp(short 2)", "GetReturnMessage(short& 21, buffer)"}
        << "<09:08:07> - (Porta 2) - HangUp - Sem permissão";
}

void LineCommandsTest::command()
{
    QFETCH(QString, button);
    QFETCH(QString, port);
    QFETCH(short, code);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, calls);
    QFETCH(QString, line);
    FormHarness h;
    h.board().setResult(Op::PickUp, code);
    h.board().setResult(Op::HangUp, code);
    h.board().setBufferWrite(Op::GetReturnMessage, message);
    h.setText("txtPorta", port);
    h.forgetStartup();
    h.click(button.toLatin1());
    QCOMPARE(h.board().calls(), calls);
    QCOMPARE(h.takeNewLines(), QStringList{line});
}

QTEST_MAIN(LineCommandsTest)
#include "tst_line_commands.moc"
