// Calls another NCID gateway sends bina's server, on the real software board with a real
// mosquitto: they reach the other clients, the board's record on a line of their own and the
// MQTT line topic, and never the board's user (the window).
#include "ncid/gateway_calls.h"
#include "ncid/record_feed.h"

#include "board_fixture.h"
#include "component/return_codes.h"
#include "mosquitto_broker.h"
#include "mqtt_subscriber.h"
#include "ncid_test_support.h"
#include "record/call_record.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bina;
using namespace bina::ncid;
using namespace bina::ncid::testing;
using softboard::SoftBoard;
using softboard::testing::BoardFolder;
using softboard::testing::waitFor;

namespace {

constexpr const char* kCall = "CALL: ###DATE12251530...%1...LINE%2...NMBR%3...NAMEANA LIMA+++\r\n";
constexpr const char* kInfo =
    "CALLINFO: ###%1...DATE12251530...SCALL12/25/2026 15:30:00...ECALL12/25/2026 15:31:10...CALLIN...LINE%2..."
    "NMBR%3...NAMEANA LIMA+++\r\n";

QByteArray gatewayLine(const char* format, const char* word, const QString& line, const char* number)
{
    return QString::fromLatin1(format).arg(QLatin1String(word), line, QLatin1String(number)).toUtf8();
}

std::optional<record::CallRow> callOnLine(const record::CallRecord& record, const QString& line)
{
    for (const record::CallRow& call : record.recentCalls(0)) {
        if (call.line == line && call.endUtc.isValid())
            return call;
    }
    return std::nullopt;
}

}  // namespace

// Each kind a gateway sends, on its own line: what the other client gets, and the call the
// record keeps. The board's port 1 has no line, so whatever the window got would be the gateway's.
TEST(NcidGatewayCalls, EachGatewayCallReachesTheClientsTheRecordAndItsLineTopicButNeverTheWindow)
{
    struct Case {
        const char* line;
        const char* kind;  // CALLIN, CALLOUT, CALLHUP, CALLBLK
        const char* end;   // CALLINFO's BYE or CANCEL; none for the calls ended at once
        const char* clientLine;
        const char* outcome;  // answered, missed, blocked, outgoing
        const char* types;    // the events on the line's topic
        const char* level;    // the line's level of that topic
    };
    const Case cases[] = {
        {"SIP-1", "CALLIN", "BYE", "CID: ", "answered", "callerid answer end", "SIP-1"},
        {"SIP-2", "CALLIN", "CANCEL", "CID: ", "missed", "callerid end missed", "SIP-2"},
        {"SIP-3", "CALLOUT", "CANCEL", "OUT: ", "outgoing", "callerid end", "SIP-3"},
        {"SIP-4", "CALLHUP", nullptr, "HUP: ", "blocked", "callerid blocked end", "SIP-4"},
        {"SIP-5", "CALLBLK", nullptr, "BLK: ", "blocked", "callerid blocked end", "SIP-5"},
        // A label with MQTT's separator and wildcards is still one level (the filter has one +).
        {"fila/2+#%", "CALLIN", "CANCEL", "CID: ", "missed", "callerid end missed", "fila%2F2%2B%23%25"},
    };
    test::MosquittoBroker broker;
    ASSERT_TRUE(broker.problem().empty()) << broker.problem();
    test::MqttSubscriber::Options watch;
    watch.port = broker.port();
    watch.user = broker.user();
    watch.password = broker.password();
    watch.topics = {"bina/mesa/line/+/event", "bina/mesa/port/+/event"};
    test::MqttSubscriber subscriber(watch);
    ASSERT_TRUE(subscriber.waitSubscribed());

    BoardFolder folder;
    const QString path = folder.writeSettings(
        "[board]\nports=1\nid=mesa\n[port1]\nsource=none\n[ncid]\nlisten=0\n[mqtt]\nurl=mqtt://127.0.0.1:" +
        QByteArray::number(broker.port()) + "\nusername=" + QByteArray::fromStdString(broker.user()) +
        "\npassword_file=" + QByteArray::fromStdString(broker.passwordFileFor(broker.user())) + "\n");
    SoftBoard board(SoftBoard::Options{});
    int windowEvents = 0;
    QObject::connect(&board, &SoftBoard::OnRing, [&](short) { ++windowEvents; });
    QObject::connect(&board, &SoftBoard::OnCallerId, [&](short, const QString&) { ++windowEvents; });
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(board.record());
    const NcidSettingsResult settings = readNcidSettings(path, 1);
    ASSERT_TRUE(settings.error.isEmpty()) << settings.error.toStdString();
    QString error;
    auto feed = RecordFeed::start(settings.settings, board.record(), QStringLiteral("mesa"), 1, &error);
    ASSERT_TRUE(feed) << error.toStdString();
    LineClient gateway(feed->serverPort());
    LineClient client(feed->serverPort());
    ASSERT_TRUE(waitFor([&] { return gateway.started() && client.started(); }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QLatin1String(c.line);
        const int before = client.count(c.clientLine);
        gateway.socket.write(gatewayLine(kCall, c.kind, line, "11987654321"));
        if (c.end)
            gateway.socket.write(gatewayLine(kInfo, c.end, line, "11987654321"));
        ASSERT_TRUE(waitFor([&] { return client.count(c.clientLine) > before; }));
        ASSERT_TRUE(waitFor([&] { return callOnLine(*board.record(), line).has_value(); }));
        const record::CallRow call = *callOnLine(*board.record(), line);
        EXPECT_EQ(call.port, 0);
        EXPECT_EQ(call.boardId, QStringLiteral("mesa"));
        EXPECT_EQ(call.number, QStringLiteral("11987654321"));
        EXPECT_EQ(call.e164, QStringLiteral("+5511987654321"));  // the number's facts, as a port's
        EXPECT_EQ(call.lineName, QStringLiteral("ANA LIMA"));
        const QString outcome = call.outgoing  ? QStringLiteral("outgoing")
                                : call.blocked ? QStringLiteral("blocked")
                                : call.answered() ? QStringLiteral("answered")
                                : call.missed()   ? QStringLiteral("missed")
                                                  : QStringLiteral("?");
        EXPECT_EQ(outcome, QLatin1String(c.outcome));
        EXPECT_EQ(call.outgoing && call.missed(), false);

        const std::string topic = "bina/mesa/line/" + std::string(c.level) + "/event";
        const auto typesOnTopic = [&] {
            QStringList types;
            for (const auto& m : subscriber.on(topic)) {
                const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
                EXPECT_EQ(json.value(u"line").toString(), line);
                EXPECT_FALSE(json.contains(u"port"));
                types << json.value(u"type").toString();
            }
            return types.join(u' ');
        };
        EXPECT_TRUE(subscriber.waitFor([&](const auto&) { return typesOnTopic() == QLatin1String(c.types); }))
            << typesOnTopic().toStdString();
    }
    // The contacts name a gateway's call as they name a port's.
    ASSERT_TRUE(board.record()->setContact(QStringLiteral("(11) 98765-4321"), QStringLiteral("Dona Ana")));
    gateway.socket.write(gatewayLine(kCall, "CALLIN", QStringLiteral("SIP-6"), "11987654321"));
    gateway.socket.write(gatewayLine(kInfo, "BYE", QStringLiteral("SIP-6"), "11987654321"));
    ASSERT_TRUE(waitFor([&] { return callOnLine(*board.record(), QStringLiteral("SIP-6")).has_value(); }));
    EXPECT_EQ(callOnLine(*board.record(), QStringLiteral("SIP-6"))->contactName, QStringLiteral("Dona Ana"));

    // Once each (CALLIN on SIP-1, SIP-2, fila/2+#% and SIP-6): the record's copy is not sent again.
    // SIP-6's line may reach the client after its call reaches the record.
    EXPECT_TRUE(waitFor([&] { return client.count("CID: ") >= 4; }));
    EXPECT_EQ(client.count("CID: "), 4);
    EXPECT_EQ(windowEvents, 0);
    for (const auto& m : subscriber.messages())
        EXPECT_EQ(m.topic.find("/port/"), std::string::npos) << m.topic;
    // The gateway hears nothing back but its own acknowledgements (none asked here).
    EXPECT_EQ(gateway.count("CID: "), 0);
    feed.reset();
    board.EndRamalix();
}

// The record's side alone: a call left open on a line ends when the next one comes there, a
// CALLINFO for a line with no open call makes nothing, and a gateway cannot hold calls open without end.
TEST(NcidGatewayCalls, ALineCallLeftOpenEndsWithTheNextAStrayEndMakesNothingAndOpenLinesAreBounded)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    GatewayCalls calls(QStringLiteral("mesa"), {});
    const auto call = [&](GatewayCall::Kind kind, const char* line) {
        GatewayCall c;
        c.kind = kind;
        c.line = QLatin1String(line);
        c.number = QStringLiteral("PRIVATE");
        c.name = QStringLiteral("NO NAME");
        return calls.eventsFor(c, now);
    };
    EXPECT_TRUE(call(GatewayCall::Kind::EndedAnswered, "L1").empty());
    const auto first = call(GatewayCall::Kind::Incoming, "L1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].state.reason, QStringLiteral("private"));
    EXPECT_TRUE(first[0].state.number.isEmpty());
    EXPECT_TRUE(first[0].state.lineName.isEmpty());
    const auto second = call(GatewayCall::Kind::Incoming, "L1");
    ASSERT_EQ(second.size(), 3u);  // the first call's end and missed, then the new caller ID
    EXPECT_EQ(second[0].call, first[0].call);
    EXPECT_EQ(second[0].type, record::EventType::CallEnd);
    EXPECT_EQ(second[1].type, record::EventType::Missed);
    EXPECT_NE(second[2].call, first[0].call);
    EXPECT_EQ(call(GatewayCall::Kind::EndedUnanswered, "L2").size(), 0u);
    EXPECT_EQ(call(GatewayCall::Kind::EndedAnswered, "L1").size(), 2u);  // answer, end (no missed)

    // A gateway inventing lines without ending their calls keeps at most maxOpenLines open: the
    // oldest one ends for the newest.
    GatewayCalls few(QStringLiteral("mesa"), {}, 2);
    GatewayCall c;
    c.number = QStringLiteral("1133224455");
    c.line = QStringLiteral("A");
    const auto a = few.eventsFor(c, now);
    c.line = QStringLiteral("B");
    EXPECT_EQ(few.eventsFor(c, now.addSecs(1)).size(), 1u);
    c.line = QStringLiteral("C");
    const auto third = few.eventsFor(c, now.addSecs(2));
    ASSERT_EQ(third.size(), 3u);  // A's end and missed, then C's caller ID
    EXPECT_EQ(third[0].call, a.at(0).call);
    c.kind = GatewayCall::Kind::EndedUnanswered;
    c.line = QStringLiteral("A");
    EXPECT_TRUE(few.eventsFor(c, now.addSecs(3)).empty());
}
