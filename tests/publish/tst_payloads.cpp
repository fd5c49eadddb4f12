#include "publish/payloads.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bina;

// A gateway's line label is one topic level whatever it holds, and two labels never share one.
TEST(Payloads, ALineLabelIsOneTopicLevelThatNoLabelCanWidenOrSplit)
{
    const struct {
        const char16_t* label;
        const char16_t* topic;
    } cases[] = {
        {u"SIP-1", u"bina/mesa/line/SIP-1/event"},
        {u"a/b", u"bina/mesa/line/a%2Fb/event"},
        {u"a%2Fb", u"bina/mesa/line/a%252Fb/event"},
        {u"+", u"bina/mesa/line/%2B/event"},
        {u"#", u"bina/mesa/line/%23/event"},
        {u"\u0001x\u007F\u0085", u"bina/mesa/line/%01x%7F%85/event"},
        {u"São Paulo 2", u"bina/mesa/line/São Paulo 2/event"},
        {u"", u"bina/mesa/line/-/event"},
    };
    for (const auto& c : cases) {
        const QString label = QString::fromUtf16(c.label);
        EXPECT_EQ(publish::lineEventTopic(QStringLiteral("bina/mesa"), label), QString::fromUtf16(c.topic))
            << label.toStdString();
    }
}

TEST(Payloads, AGatewaysEventNamesItsLineInsteadOfAPortAndAnyEventItsDialledNumber)
{
    record::EventRow event;
    event.id = 7;
    event.port = 0;
    event.line = QStringLiteral("SIP/1");
    event.outgoing = true;
    event.type = record::EventType::CallerId;
    const QJsonObject line = QJsonDocument::fromJson(publish::eventPayload(event)).object();
    EXPECT_FALSE(line.contains(u"port"));
    EXPECT_EQ(line.value(u"line").toString(), QStringLiteral("SIP/1"));
    EXPECT_TRUE(line.value(u"outgoing").toBool());
    EXPECT_FALSE(line.contains(u"dialled"));
    EXPECT_EQ(publish::eventTopic(QStringLiteral("p"), event), QStringLiteral("p/line/SIP%2F1/event"));

    record::EventRow port;
    port.port = 2;
    port.dialled = QStringLiteral("0312345678");
    const QJsonObject board = QJsonDocument::fromJson(publish::eventPayload(port)).object();
    EXPECT_EQ(board.value(u"port").toInt(), 2);
    EXPECT_FALSE(board.contains(u"line"));
    EXPECT_FALSE(board.contains(u"outgoing"));
    EXPECT_EQ(board.value(u"dialled").toString(), QStringLiteral("0312345678"));
    EXPECT_EQ(publish::eventTopic(QStringLiteral("p"), port), QStringLiteral("p/port/2/event"));
}
