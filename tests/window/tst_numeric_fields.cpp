#include "expected_calls.h"
#include "fields/numeric_field.h"
#include "form_harness.h"

#include <QTest>

class NumericFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void badTextInAHandler_data();
    void badTextInAHandler();
};

void NumericFieldsTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("1") << "1" << true << 1;
    QTest::newRow("leading zero") << "07" << true << 7;
    QTest::newRow("negative") << "-30" << true << -30;
    QTest::newRow("plus sign") << "+5" << true << 5;
    QTest::newRow("minus zero") << "-0" << true << 0;
    QTest::newRow("largest") << "32767" << true << 32767;
    QTest::newRow("smallest") << "-32768" << true << -32768;
    QTest::newRow("many leading zeros") << "00000000000000000012" << true << 12;
    QTest::newRow("spaces around") << " 12 " << true << 12;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("only spaces") << "   " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("trailing letter") << "12a" << false << 0;
    QTest::newRow("above range") << "40000" << false << 0;
    QTest::newRow("just above range") << "32768" << false << 0;
    QTest::newRow("just below range") << "-32769" << false << 0;
    QTest::newRow("beyond int") << "99999999999999999999" << false << 0;
    QTest::newRow("decimal") << "1.5" << false << 0;
    QTest::newRow("decimal comma") << "1,5" << false << 0;
    QTest::newRow("exponent") << "1e3" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
    QTest::newRow("inner space") << "1 2" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    QTest::newRow("sign after space") << "- 5" << false << 0;
    QTest::newRow("Arabic-Indic digit") << "\u0663" << false << 0;
    QTest::newRow("full-width digit") << "\uFF11" << false << 0;
}

void NumericFieldsTest::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto parsed = parseInt16(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(int(*parsed), value);
}

void NumericFieldsTest::badTextInAHandler_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("lines");

    const QString monitorOk = "<09:08:07> - (Porta 1) - Monitoração iniciada com sucesso";
    const QString settingsOk = "<09:08:07> - (Porta 1) - Propriedades setadas com sucesso -IdleSettings 0";

    QTest::newRow("Atende, Porta abc") << "cmdAtende"
                                       << "txtPorta"
                                       << "abc" << QStringList{}
                                       << QStringList{"<09:08:07> - Valor inválido em Porta: \"abc\""};
    QTest::newRow("Desligar, Porta empty")
        << "cmdDesligar"
        << "txtPorta"
        << "" << QStringList{} << QStringList{"<09:08:07> - Valor inválido em Porta: \"\""};
    QTest::newRow("Exibe, Porta 40000") << "cmdExibe"
                                        << "txtPorta"
                                        << "40000" << QStringList{}
                                        << QStringList{"<09:08:07> - Valor inválido em Porta: \"40000\""};
    QTest::newRow("Aplica, Porta 1.5") << "cmdAplica"
                                       << "txtPorta"
                                       << "1.5" << QStringList{}
                                       << QStringList{"<09:08:07> - Valor inválido em Porta: \"1.5\""};
    QTest::newRow("Aplica, Twist 1 x") << "cmdAplica"
                                       << "txtTwist1"
                                       << "x"
                                       << QStringList{"SetSilenceThreshold(short 1, short -30)", idleSettingsCall(1, 0),
                                                      "IdleStart(short 1)"}
                                       << QStringList{"<09:08:07> - (Porta 1) - Valor inválido em Twist 1: \"x\"",
                                                      "<09:08:07> - (Porta 1) - TWIST 1 : x TWIST 2 : 0 Limiar: -30 ",
                                                      settingsOk, monitorOk};
    QTest::newRow("Aplica, Twist 2 -32769")
        << "cmdAplica"
        << "txtTwist2"
        << "-32769"
        << QStringList{"SetSilenceThreshold(short 1, short -30)", idleSettingsCall(1, 0), "IdleStart(short 1)"}
        << QStringList{"<09:08:07> - (Porta 1) - Valor inválido em Twist 2: \"-32769\"",
                       "<09:08:07> - (Porta 1) - TWIST 1 : 10 TWIST 2 : -32769 Limiar: -30 ", settingsOk, monitorOk};
    QTest::newRow("Aplica, Limiar empty")
        << "cmdAplica"
        << "txtLimiarSilencio"
        << "" << QStringList{"SetTwist(short 1, short 10, short 0)", idleSettingsCall(1, 0), "IdleStart(short 1)"}
        << QStringList{"<09:08:07> - (Porta 1) - Valor inválido em Limiar de Silêncio: \"\"",
                       "<09:08:07> - (Porta 1) - TWIST 1 : 10 TWIST 2 : 0 Limiar:  ", settingsOk, monitorOk};
    QTest::newRow("Finaliza, Porta empty")
        << "cmdFinaliza"
        << "txtPorta"
        << "" << QStringList{"EndRamalix()"}
        << QStringList{"<09:08:07> - Valor inválido em Porta: \"\"", "<09:08:07> - Placa finalizada com sucesso"};
}

void NumericFieldsTest::badTextInAHandler()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, lines);
    FormHarness h;
    h.setText("txtTwist1", "10");
    h.setText("txtTwist2", "0");
    h.setText("txtLimiarSilencio", "-30");
    h.setText(field.toLatin1(), text);
    h.forgetStartup();
    h.click(button.toLatin1());
    QCOMPARE(h.board().calls(), calls);
    QCOMPARE(h.takeNewLines(), lines);
}

QTEST_MAIN(NumericFieldsTest)
#include "tst_numeric_fields.moc"
