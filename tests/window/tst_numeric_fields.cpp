#include "window/numeric_field.h"

#include <QTest>

class NumericFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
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

QTEST_MAIN(NumericFieldsTest)
#include "tst_numeric_fields.moc"
