#include "form_harness.h"

#include <QGuiApplication>
#include <QTest>

// Every click that asks the board something shows the wait cursor while the board answers (a
// remote board keeps the window waiting), and the cursor is back once the click is done.
class BusyCursorTest : public QObject {
    Q_OBJECT

private slots:
    void clicksThatAskTheBoardShowTheWait_data();
    void clicksThatAskTheBoardShowTheWait();
    void closingShowsTheWaitToo();
};

void BusyCursorTest::clicksThatAskTheBoardShowTheWait_data()
{
    QTest::addColumn<QString>("control");
    for (const char* name : {"cmdInicia", "cmdFinaliza", "cmdAtende", "cmdDesligar", "cmdAplica", "ckHabilitaFSK"})
        QTest::newRow(name) << name;
}

void BusyCursorTest::clicksThatAskTheBoardShowTheWait()
{
    QFETCH(QString, control);
    FormHarness h;
    h.board().setResult(ScriptedBoard::Op::PortCount, 2);
    QList<int> seen;
    h.board().duringCall = [&seen] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen.append(cursor ? int(cursor->shape()) : -1);
    };
    h.forgetStartup();
    h.click(control.toLatin1());
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen, QList<int>(seen.size(), int(Qt::WaitCursor)));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void BusyCursorTest::closingShowsTheWaitToo()
{
    FormHarness h;
    h.board().started = true;
    QList<int> seen;
    h.board().duringCall = [&seen] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen.append(cursor ? int(cursor->shape()) : -1);
    };
    h.form().close();
    QCOMPARE(seen, (QList<int>{int(Qt::WaitCursor), int(Qt::WaitCursor)}));  // IsStarted, EndRamalix
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(BusyCursorTest)
#include "tst_busy_cursor.moc"
