#include "form_harness.h"
#include "log/event_log.h"
#include "log/log_box.h"
#include "log/time_stamp.h"

#include <QScrollBar>
#include <QTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

class EventLogTest : public QObject {
    Q_OBJECT

private slots:
    void lineForms_data();
    void lineForms();
    void limpaLogThenOneLine();
    void mostraRetorno_data();
    void mostraRetorno();
    void typingIsKept_data();
    void typingIsKept();
    void caretEndsAtTheLastLine();
    void timeStamp_data();
    void timeStamp();
};

void EventLogTest::lineForms_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("port 0") << 0 << "Placa finalizada com sucesso"
                            << "<09:08:07> - Placa finalizada com sucesso";
    QTest::newRow("port -3") << -3 << "Ring"
                             << "<09:08:07> - Ring";
    QTest::newRow("lowest port") << -32768 << "Ring"
                                 << "<09:08:07> - Ring";
    QTest::newRow("port 1") << 1 << "Ring"
                            << "<09:08:07> - (Porta 1) - Ring";
    QTest::newRow("highest port") << 32767 << "Ring"
                                  << "<09:08:07> - (Porta 32767) - Ring";
    QTest::newRow("empty, no port") << 0 << ""
                                    << "<09:08:07> - ";
    QTest::newRow("empty, port 12") << 12 << ""
                                    << "<09:08:07> - (Porta 12) - ";
    QTest::newRow("text with %1") << 2 << "100% %1 %2"
                                  << "<09:08:07> - (Porta 2) - 100% %1 %2";
}

void EventLogTest::lineForms()
{
    QFETCH(int, port);
    QFETCH(QString, text);
    QFETCH(QString, line);
    FormHarness h;
    const QString before = h.logText();
    h.form().eventLog().MostraMensagem(static_cast<short>(port), text);
    QCOMPARE(h.logText(), before + line + "\r\n");
}

void EventLogTest::limpaLogThenOneLine()
{
    FormHarness h;
    h.form().eventLog().MostraMensagem(1, "antes");
    QVERIFY(!h.logText().isEmpty());
    h.click("cmdLimpaLog");
    QCOMPARE(h.logText(), QString());
    h.form().eventLog().MostraMensagem(4, "Ring");
    QCOMPARE(h.logText(), QStringLiteral("<09:08:07> - (Porta 4) - Ring\r\n"));
}

void EventLogTest::mostraRetorno_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("lines");

    // Windows-1252: 0x80 is the euro sign (not a C1 control as in Latin-1), 0xA0 a no-break space.
    const QByteArray pattern("A\xE7\xE3o\x80\xA0");
    QByteArray full;
    QString fullText;
    while (full.size() < 256) {
        full += pattern;
        fullText += QStringLiteral("Ação€\u00A0");
    }
    full.truncate(256);
    fullText.truncate(256);

    QTest::newRow("256 non-zero bytes") << 0 << QList<QByteArray>{full}
                                        << QStringList{"<09:08:07> - StartRamalix - " + fullText};
    QTest::newRow("nothing written") << 0 << QList<QByteArray>{{}} << QStringList{"<09:08:07> - StartRamalix - "};
    QTest::newRow("second call writes nothing")
        << 0 << QList<QByteArray>{zeroEnded("Sucesso"), {}}
        << QStringList{"<09:08:07> - StartRamalix - Sucesso", "<09:08:07> - StartRamalix - Sucesso"};
    QTest::newRow("shorter second text without zero")
        << 0 << QList<QByteArray>{zeroEnded("Placa ocupada"), "Livre"}
        << QStringList{"<09:08:07> - StartRamalix - Placa ocupada", "<09:08:07> - StartRamalix - Livre ocupada"};
    QTest::newRow("text ends at the first zero")
        << 0 << QList<QByteArray>{QByteArray("abc\0def", 7)} << QStringList{"<09:08:07> - StartRamalix - abc"};
    QTest::newRow("port 2") << 2 << QList<QByteArray>{zeroEnded("ok")}
                            << QStringList{"<09:08:07> - (Porta 2) - StartRamalix - ok"};
    QTest::newRow("port -1") << -1 << QList<QByteArray>{zeroEnded("ok")}
                             << QStringList{"<09:08:07> - StartRamalix - ok"};
}

void EventLogTest::mostraRetorno()
{
    QFETCH(int, port);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, lines);
    FormHarness h;
    h.forgetStartup();
    QStringList expectedCalls;
    for (int i = 0; i < writes.size(); ++i) {
        h.board().queueBufferWrites(ScriptedBoard::Op::GetReturnMessage, {writes[i]});
        const short code = static_cast<short>(5 + i);
        h.form().eventLog().MostraRetorno(static_cast<short>(port), code, "StartRamalix - ");
        expectedCalls.append(QStringLiteral("GetReturnMessage(short& %1, buffer)").arg(code));
    }
    QCOMPARE(h.takeNewLines(), lines);
    QCOMPARE(h.board().calls(), expectedCalls);
}

void EventLogTest::typingIsKept_data()
{
    // In "keys", '|' stands for the Return key.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QString>("typed");
    QTest::newRow("letters at the end") << "abc" << false << "abc";
    QTest::newRow("a line typed at the end") << "ab|c" << false << "ab\r\nc";
    QTest::newRow("Return at the end") << "|" << false << "\r\n";
    QTest::newRow("letters at the start") << "xy" << true << "xy";
}

void EventLogTest::typingIsKept()
{
    QFETCH(QString, keys);
    QFETCH(bool, atStart);
    QFETCH(QString, typed);
    FormHarness h;
    auto& box = h.control<LogBox>("memStatus");
    const QString before = h.logText();
    box.setFocus();
    if (atStart)
        box.moveCursor(QTextCursor::Start);
    for (const QChar key : keys) {
        if (key == u'|')
            QTest::keyClick(&box, Qt::Key_Return);
        else
            QTest::keyClicks(&box, QString(key));
    }
    h.form().eventLog().MostraMensagem(1, "Ring");
    const QString line = QStringLiteral("<09:08:07> - (Porta 1) - Ring\r\n");
    QCOMPARE(h.logText(), atStart ? typed + before + line : before + typed + line);
}

void EventLogTest::caretEndsAtTheLastLine()
{
    FormHarness h;
    auto& box = h.control<LogBox>("memStatus");
    QScrollBar* bar = box.verticalScrollBar();
    for (int i = 0; i < 300; ++i)
        h.form().eventLog().MostraMensagem(1, QStringLiteral("linha %1").arg(i));
    QCOMPARE(box.textCursor().position(), box.document()->characterCount() - 1);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    box.moveCursor(QTextCursor::Start);
    bar->setValue(0);
    h.form().eventLog().MostraMensagem(0, "fim");
    QCOMPARE(box.textCursor().position(), box.document()->characterCount() - 1);
    QCOMPARE(bar->value(), bar->maximum());
}

void EventLogTest::timeStamp_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("stamp");
    QTest::newRow("C") << "C"
                       << "14:03:07";
    QTest::newRow("pt_BR") << "pt_BR"
                           << "14:03:07";
    QTest::newRow("en_US") << "en_US"
                           << "2:03:07 PM";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "14時03分07秒";
    QTest::newRow("fa_IR, zone in brackets") << "fa_IR"
                                             << "۱۴:۰۳:۰۷";
}

void EventLogTest::timeStamp()
{
    QFETCH(QString, locale);
    QFETCH(QString, stamp);
    QCOMPARE(formatTimeOfDay(QLocale(locale), QTime(14, 3, 7)), stamp);
}

QTEST_MAIN(EventLogTest)
#include "tst_event_log.moc"
