#include "form_harness.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<int>)

class CallerIdEventsTest : public QObject {
    Q_OBJECT

private slots:
    void ring_data();
    void ring();
    void callerId_data();
    void callerId();
    void exibe_data();
    void exibe();
};

void CallerIdEventsTest::ring_data()
{
    QTest::addColumn<short>("port");
    QTest::addColumn<QString>("line");
    QTest::newRow("port 1") << short(1) << "<09:08:07> - (Porta 1) - Ring";
    QTest::newRow("port 0") << short(0) << "<09:08:07> - Ring";
}

void CallerIdEventsTest::ring()
{
    QFETCH(short, port);
    QFETCH(QString, line);
    FormHarness h;
    h.forgetStartup();
    h.board().raiseRing(port);
    QCOMPARE(h.board().calls(), QStringList());
    QCOMPARE(h.takeNewLines(), QStringList{line});
}

void CallerIdEventsTest::callerId_data()
{
    QTest::addColumn<short>("port");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<short>("portAfter");  // -1: the board leaves the port alone
    QTest::addColumn<QString>("line");
    QTest::newRow("no name") << short(2) << "1133334444"
                             << " " << short(-1) << "<09:08:07> - (Porta 2) - Número Identificado: 1133334444";
    QTest::newRow("JOSE") << short(2) << "1133334444"
                          << "JOSE" << short(-1)
                          << "<09:08:07> - (Porta 2) - Número Identificado: 1133334444 - Nome:JOSE";
    QTest::newRow("empty name") << short(2) << "1133334444"
                                << "" << short(-1)
                                << "<09:08:07> - (Porta 2) - Número Identificado: 1133334444 - Nome:";
    QTest::newRow("two spaces") << short(1) << "99"
                                << "  " << short(-1) << "<09:08:07> - (Porta 1) - Número Identificado: 99 - Nome:  ";
    QTest::newRow("port given back by the board")
        << short(2) << "555"
        << "ANA" << short(6) << "<09:08:07> - (Porta 6) - Número Identificado: 555 - Nome:ANA";
    QTest::newRow("empty number, port 0") << short(0) << ""
                                          << " " << short(-1) << "<09:08:07> - Número Identificado: ";
}

void CallerIdEventsTest::callerId()
{
    QFETCH(short, port);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(short, portAfter);
    QFETCH(QString, line);
    FormHarness h;
    h.board().callerName = name;
    if (portAfter >= 0)
        h.board().callerNamePortAfter = portAfter;
    h.forgetStartup();
    h.board().raiseCallerId(port, number);
    QCOMPARE(h.board().calls(), QStringList{QStringLiteral("GetCallerName(short& %1)").arg(port)});
    QCOMPARE(h.takeNewLines(), QStringList{line});
}

void CallerIdEventsTest::exibe_data()
{
    // Each event: port, then the number "<port>000" it carries.
    QTest::addColumn<QList<int>>("eventPorts");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("before");  // buttons pressed between the events and Exibe
    QTest::addColumn<QString>("line");
    QTest::newRow("before any event") << QList<int>{} << "1" << QStringList{} << "<09:08:07> - (Porta 1) - NÚMERO: ";
    QTest::newRow("ports 1 then 3, shown on 1")
        << QList<int>{1, 3} << "1" << QStringList{} << "<09:08:07> - (Porta 1) - NÚMERO: 3000";
    QTest::newRow("kept through Limpa Log and Finaliza")
        << QList<int>{2} << "0" << QStringList{"cmdLimpaLog", "cmdFinaliza"} << "<09:08:07> - NÚMERO: 2000";
}

void CallerIdEventsTest::exibe()
{
    QFETCH(QList<int>, eventPorts);
    QFETCH(QString, port);
    QFETCH(QStringList, before);
    QFETCH(QString, line);
    FormHarness h;
    for (const int eventPort : eventPorts)
        h.board().raiseCallerId(static_cast<short>(eventPort), QString::number(eventPort * 1000));
    for (const QString& button : before)
        h.click(button.toLatin1());
    h.setText("txtPorta", port);
    const QString logBefore = h.logText();
    h.board().takeCalls();
    h.click("cmdExibe");
    QCOMPARE(h.board().calls(), QStringList());
    QCOMPARE(h.logText(), logBefore + line + "\r\n");
}

QTEST_MAIN(CallerIdEventsTest)
#include "tst_caller_id_events.moc"
