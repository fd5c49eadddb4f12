#include "publish/mqtt_outbox.h"

#include "record/call_record.h"

#include "broker_settings.h"
#include "mosquitto_broker.h"
#include "mqtt_subscriber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;
using bina::publish::MqttOutbox;
using bina::record::CallRecord;
using bina::record::CallRow;
using bina::record::EventType;
using bina::record::NewEvent;
using bina::test::MosquittoBroker;
using bina::test::MqttSubscriber;
using bina::test::waitUntil;

QJsonObject json(const std::string& payload)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.problem().empty()) << broker.problem();
        QString error;
        record = CallRecord::open(dir.filePath(QStringLiteral("calls.sqlite")), &error);
        ASSERT_TRUE(record) << error.toStdString();
    }

    MqttOutbox::Options options(int ports) const
    {
        MqttOutbox::Options o;
        o.settings = bina::test::brokerSettings(broker, broker.user(), QStringLiteral("bina-outbox-test"),
                                                QStringLiteral("bina/mesa"));
        o.portCount = ports;
        o.reconnectMinMs = 100;
        o.reconnectMaxMs = 300;
        return o;
    }

    MqttSubscriber::Options watcher(bool persistent = false) const
    {
        MqttSubscriber::Options o;
        o.port = broker.port();
        o.user = broker.user();
        o.password = broker.password();
        o.topics = {"bina/mesa/#"};
        o.persistent = persistent;
        if (persistent)
            o.clientId = "outbox-test-watcher";
        return o;
    }

    // One call on `port`: ring, caller ID, answer, hang-up, end, committed one pass each.
    void call(int port, const QString& number)
    {
        const auto handle = CallRecord::newCall();
        CallRow state;
        state.boardId = QStringLiteral("mesa");
        state.port = port;
        state.startUtc = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 250), Qt::UTC);
        state.rings = 1;
        const auto add = [&](EventType type, int s) {
            ASSERT_TRUE(record->append({NewEvent{handle, state, type, state.startUtc.addSecs(s)}}));
        };
        add(EventType::Ring, 0);
        state.rings = 2;  // the caller ID came after a second ring
        state.number = number;
        state.lineName = QStringLiteral("JOSÉ");
        // The record finds the contact as it commits the caller ID.
        ASSERT_TRUE(record->setContact(number, QStringLiteral("José da Silva")));
        state.signalling = QStringLiteral("dtmf");
        add(EventType::CallerId, 1);
        state.answeredUtc = state.startUtc.addSecs(3);
        add(EventType::Answer, 3);
        state.hungUpUtc = state.endUtc = state.startUtc.addSecs(9);
        add(EventType::HangUp, 9);
        add(EventType::CallEnd, 9);
    }

    // The event ids per port a subscriber holds, each once, and whether they came in order.
    static std::map<int, std::vector<std::int64_t>> idsByPort(const std::vector<MqttSubscriber::Message>& all)
    {
        std::map<int, std::vector<std::int64_t>> out;
        std::set<std::int64_t> seen;
        for (const auto& m : all) {
            if (m.topic.size() < 6 || m.topic.compare(m.topic.size() - 6, 6, "/event") != 0)
                continue;
            const QJsonObject o = json(m.payload);
            const std::int64_t id = o.value(QStringLiteral("id")).toInteger();
            if (seen.insert(id).second)
                out[o.value(QStringLiteral("port")).toInt()].push_back(id);
        }
        return out;
    }

    MosquittoBroker broker;
    QTemporaryDir dir;
    std::unique_ptr<CallRecord> record;
};

TEST_F(OutboxTest, CallReachesTheSubscriberWithEveryField)
{
    MqttSubscriber subscriber(watcher());
    ASSERT_TRUE(subscriber.waitSubscribed());
    MqttOutbox outbox(*record, options(4));
    QString error;
    ASSERT_TRUE(outbox.start(&error)) << error.toStdString();
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return all.size() >= 5; }));  // status, 4 states
    outbox.setMonitored(2, true);
    call(2, QStringLiteral("1133224455"));
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return idsByPort(all)[2].size() == 5; })) << broker.log();

    const auto events = subscriber.on("bina/mesa/port/2/event");
    const QJsonObject callerId = json(events[1].payload);
    EXPECT_EQ(callerId.value("v").toInt(), 1);
    EXPECT_EQ(callerId.value("type").toString(), "callerid");
    EXPECT_EQ(callerId.value("board").toString(), "mesa");
    EXPECT_EQ(callerId.value("port").toInt(), 2);
    EXPECT_EQ(callerId.value("time").toString(), "2026-03-14T09:26:54.250Z");
    EXPECT_EQ(callerId.value("number").toString(), "1133224455");
    EXPECT_EQ(callerId.value("e164").toString(), "+551133224455");
    EXPECT_EQ(callerId.value("national").toString(), "(11) 3322-4455");
    EXPECT_EQ(callerId.value("kind").toString(), "fixo");
    EXPECT_EQ(callerId.value("place").toString(), QStringLiteral("São Paulo - SP"));
    EXPECT_EQ(callerId.value("reason").toString(), "");
    EXPECT_EQ(callerId.value("name").toString(), QStringLiteral("JOSÉ"));
    EXPECT_EQ(callerId.value("contact").toString(), QStringLiteral("José da Silva"));
    EXPECT_EQ(callerId.value("signalling").toString(), "dtmf");
    EXPECT_EQ(callerId.value("rings").toInt(-1), 2);
    EXPECT_EQ(json(events[0].payload).value("rings").toInt(-1), 1);
    EXPECT_GT(callerId.value("id").toInteger(), 0);
    EXPECT_GT(callerId.value("call").toInteger(), 0);
    std::vector<std::string> types;
    for (const auto& e : events)
        types.push_back(json(e.payload).value("type").toString().toStdString());
    EXPECT_EQ(types, (std::vector<std::string>{"ring", "callerid", "answer", "hangup", "end"}));
    EXPECT_TRUE(json(events[4].payload).value("answered").toBool());
    EXPECT_FALSE(json(events[4].payload).value("missed").toBool());  // answered, so not missed

    EXPECT_EQ(subscriber.last("bina/mesa/status"), "online");
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) {
        return json(subscriber.last("bina/mesa/port/2/state")).value("state").toString() == "idle";
    }));
    std::vector<std::string> states;
    for (const auto& s : subscriber.on("bina/mesa/port/2/state")) {
        const QJsonObject o = json(s.payload);
        states.push_back(o.value("state").toString().toStdString() + (o.value("monitored").toBool() ? "+" : ""));
    }
    // Every change is published, though quick ones may be seen only as the latest.
    EXPECT_EQ(states.front(), "idle");
    EXPECT_EQ(states.back(), "idle+");
    outbox.stop();
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return subscriber.last("bina/mesa/status") == "offline"; }));
    EXPECT_EQ(record->cursor(QStringLiteral("mqtt")), json(events[4].payload).value("id").toInteger());
}

// While the broker is away the events wait in the record; when it is back every one goes out
// in order, and the cursor follows the acknowledgements. A new outbox takes up at the cursor.
TEST_F(OutboxTest, ABlockedCallIsOneBlockedEventWithItsRuleAndIsNeitherAnsweredNorMissed)
{
    MqttSubscriber subscriber(watcher());
    ASSERT_TRUE(subscriber.waitSubscribed());
    MqttOutbox outbox(*record, options(4));
    QString error;
    ASSERT_TRUE(outbox.start(&error)) << error.toStdString();
    outbox.setMonitored(3, true);
    const auto handle = CallRecord::newCall();
    CallRow state;
    state.boardId = QStringLiteral("mesa");
    state.port = 3;
    state.startUtc = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    state.number = QStringLiteral("03031234567");
    state.signalling = QStringLiteral("dtmf");
    ASSERT_TRUE(record->append({NewEvent{handle, state, EventType::CallerId, state.startUtc}}));
    state.blocked = true;
    state.blockedUtc = state.startUtc;
    state.blockRule = QStringLiteral("0303*");
    state.blockRuleId = 7;
    ASSERT_TRUE(record->append({NewEvent{handle, state, EventType::Blocked, state.startUtc}}));
    state.endUtc = state.startUtc.addSecs(8);
    ASSERT_TRUE(record->append({NewEvent{handle, state, EventType::CallEnd, state.endUtc}}));
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return idsByPort(all)[3].size() == 3; })) << broker.log();

    const auto events = subscriber.on("bina/mesa/port/3/event");
    ASSERT_GE(events.size(), 3u);
    const QJsonObject callerId = json(events[0].payload);
    EXPECT_FALSE(callerId.value("blocked").toBool());
    EXPECT_FALSE(callerId.contains("rule"));
    EXPECT_EQ(callerId.value("kind").toString(), "telemarketing");
    const QJsonObject blocked = json(events[1].payload);
    EXPECT_EQ(blocked.value("v").toInt(), 1);
    EXPECT_EQ(blocked.value("type").toString(), "blocked");
    EXPECT_EQ(blocked.value("rule").toString(), "0303*");
    EXPECT_EQ(blocked.value("rule_id").toInteger(), 7);
    EXPECT_EQ(blocked.value("number").toString(), "03031234567");
    EXPECT_TRUE(blocked.value("blocked").toBool());
    EXPECT_FALSE(blocked.value("answered").toBool());
    const QJsonObject end = json(events[2].payload);
    EXPECT_EQ(end.value("type").toString(), "end");
    EXPECT_TRUE(end.value("blocked").toBool());
    EXPECT_FALSE(end.value("answered").toBool());
    EXPECT_FALSE(end.value("missed").toBool());
}

TEST_F(OutboxTest, NothingIsLostWhileTheBrokerIsAwayOrTheOutboxIsStopped)
{
    auto subscriber = std::make_unique<MqttSubscriber>(watcher(true));
    ASSERT_TRUE(subscriber->waitSubscribed());
    auto outbox = std::make_unique<MqttOutbox>(*record, options(8));
    QString error;
    ASSERT_TRUE(outbox->start(&error));
    ASSERT_TRUE(waitUntil([&] { return outbox->counters().connected; }));
    broker.stop();
    for (int i = 0; i < 100; ++i)
        call(1 + i % 8, QString::number(1000 + i));  // 500 events, more than one window
    EXPECT_EQ(record->cursor(QStringLiteral("mqtt")), 0);
    ASSERT_TRUE(broker.start()) << broker.problem();
    ASSERT_TRUE(waitUntil([&] { return outbox->counters().cursor == record->lastEventId(); }, 30000ms))
        << outbox->counters().cursor << " of " << record->lastEventId();
    outbox->stop();
    for (int i = 0; i < 20; ++i)
        call(1 + i % 8, QString::number(2000 + i));
    outbox = std::make_unique<MqttOutbox>(*record, options(8));
    ASSERT_TRUE(outbox->start(&error));
    ASSERT_TRUE(waitUntil([&] { return outbox->counters().cursor == record->lastEventId(); }, 30000ms));
    ASSERT_TRUE(subscriber->waitFor([](const auto& all) {
        std::size_t n = 0;
        for (const auto& [port, ids] : idsByPort(all))
            n += ids.size();
        return n == 600;
    })) << subscriber->messages().size();
    for (const auto& [port, ids] : idsByPort(subscriber->messages())) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "port " << port;
        EXPECT_EQ(ids.size(), port <= 4 ? 80u : 70u) << "port " << port;  // 13 + 3 calls or 12 + 2
    }
}

}  // namespace
