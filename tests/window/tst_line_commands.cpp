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
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("line");
    QTest::newRow("Atende port 3") << "cmdAtende"
                                   << "3"
                                   << "PickUp(short 3, int32 100)"
                                   << "<09:08:07> - (Porta 3) - Atendeu.....";
    QTest::newRow("Atende port 0") << "cmdAtende"
                                   << "0"
                                   << "PickUp(short 0, int32 100)"
                                   << "<09:08:07> - Atendeu.....";
    QTest::newRow("Desligar port 0") << "cmdDesligar"
                                     << "0"
                                     << "HangUp(short 0)"
                                     << "<09:08:07> - Desligou.....";
    QTest::newRow("Desligar port 12") << "cmdDesligar"
                                      << "12"
                                      << "HangUp(short 12)"
                                      << "<09:08:07> - (Porta 12) - Desligou.....";
    QTest::newRow("Desligar port -2") << "cmdDesligar"
                                      << "-2"
                                      << "HangUp(short -2)"
                                      << "<09:08:07> - Desligou.....";
}

void LineCommandsTest::command()
{
    QFETCH(QString, button);
    QFETCH(QString, port);
    QFETCH(QString, call);
    QFETCH(QString, line);
    FormHarness h;
    // The line is logged whatever the board answers.
    h.board().setResult(Op::PickUp, 3);
    h.board().setResult(Op::HangUp, 3);
    h.setText("txtPorta", port);
    h.forgetStartup();
    h.click(button.toLatin1());
    QCOMPARE(h.board().calls(), QStringList{call});
    QCOMPARE(h.takeNewLines(), QStringList{line});
}

QTEST_MAIN(LineCommandsTest)
#include "tst_line_commands.moc"
