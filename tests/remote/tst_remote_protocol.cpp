#include "component/remote/event_stream.h"
#include "component/remote/remote_event.h"
#include "component/remote/remote_protocol.h"
#include "component/remote/reply_waiter.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace bina::remote;

TEST(RemoteProtocol, RequestKeepsItsOperationAndArguments)
{
    const Request sent{Operation::IdleSettings, {{"port", 2}, {"signalling", 1}, {"replacement", "@"}}};
    QString error;
    const std::optional<Request> read = decodeRequest(encodeRequest(sent), &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->operation, Operation::IdleSettings);
    EXPECT_EQ(read->arguments, sent.arguments);
}

TEST(RemoteProtocol, PayloadsThatAreNotRequestsAreNamed)
{
    const struct {
        const char* payload;
        const char* error;
    } cases[] = {
        {"", "objeto JSON"},
        {"[1,2]", "objeto JSON"},
        {R"({"op":"PickUp"})", "versão do protocolo"},
        {R"({"v":2,"op":"PickUp"})", "versão do protocolo"},
        {R"({"v":1,"op":"FormatDisk"})", "operação desconhecida: FormatDisk"},
        {R"({"v":1})", "operação desconhecida"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(decodeRequest(c.payload, &error)) << c.payload;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.payload << " -> " << error.toStdString();
    }
}

TEST(RemoteProtocol, OnlyOperationsThatChangeTheBoardAreCommands)
{
    for (Operation op :
         {Operation::StartRamalix, Operation::EndRamalix, Operation::PickUp, Operation::HangUp,
          Operation::SetSilenceThreshold, Operation::SetTwist, Operation::IdleSettings, Operation::EnableFskDetection})
        EXPECT_TRUE(changesBoard(op)) << operationName(op).toStdString();
    for (Operation op : {Operation::PortCount, Operation::IsStarted, Operation::IdleStart, Operation::IdleAbort,
                         Operation::GetVersion, Operation::EventsAfter})
        EXPECT_FALSE(changesBoard(op)) << operationName(op).toStdString();
}

TEST(RemoteProtocol, FieldsOutsideTheirTypeHaveNoValue)
{
    const QJsonObject object = QJsonDocument::fromJson(R"({"small":-32768,"big":32768,"half":1.5,"text":"7",
        "int32":2147483647,"over":2147483648,"flag":true,"negative":-1,"id":9007199254740992})")
                                   .object();
    EXPECT_EQ(int16Field(object, u"small"), std::optional<short>(-32768));
    EXPECT_FALSE(int16Field(object, u"big"));
    EXPECT_FALSE(int16Field(object, u"half"));
    EXPECT_FALSE(int16Field(object, u"text"));
    EXPECT_FALSE(int16Field(object, u"missing"));
    EXPECT_EQ(int32Field(object, u"int32"), std::optional<std::int32_t>(2147483647));
    EXPECT_FALSE(int32Field(object, u"over"));
    EXPECT_EQ(boolField(object, u"flag"), std::optional<bool>(true));
    EXPECT_FALSE(boolField(object, u"small"));
    EXPECT_FALSE(idField(object, u"negative"));
    EXPECT_EQ(idField(object, u"id"), std::optional<std::int64_t>(9007199254740992LL));
}

TEST(RemoteProtocol, BufferTravelsWholeAndOnlyWhole)
{
    TextBuffer buffer;
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<std::uint8_t>(255 - i);
    const QJsonObject object{{"b", encodeBuffer(buffer)},
                             {"short", QString::fromLatin1(QByteArray(255, 'x').toBase64())},
                             {"bad", "not*base64"}};
    EXPECT_EQ(bufferField(object, u"b"), std::optional<TextBuffer>(buffer));
    EXPECT_FALSE(bufferField(object, u"short"));
    EXPECT_FALSE(bufferField(object, u"bad"));
}

TEST(RemoteProtocol, RepliesGoOnlyToTheBoardsOwnReplyTopics)
{
    const Topics topics(QStringLiteral("bina/sala"));
    EXPECT_EQ(topics.replyFor(QStringLiteral("janela-1")), QStringLiteral("bina/sala/reply/janela-1"));
    EXPECT_TRUE(topics.isReplyTopic(QStringLiteral("bina/sala/reply/janela-1")));
    for (const char* topic : {"bina/sala/reply/", "bina/sala/reply/a/b", "bina/sala/port/1/event", "bina/sala/status",
                              "bina/outra/reply/x", "bina/sala/reply/+", "bina/sala/reply/#", ""})
        EXPECT_FALSE(topics.isReplyTopic(QString::fromLatin1(topic))) << topic;
}

TEST(RemoteProtocol, ReplyNeedsItsCode)
{
    QString error;
    const std::optional<Reply> reply = decodeReply(encodeReply(Reply{3, {{"count", 4}}}), &error);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 3);
    EXPECT_EQ(int16Field(reply->values, u"count"), std::optional<short>(4));
    EXPECT_FALSE(decodeReply(R"({"v":1,"count":4})", &error));
}

TEST(RemoteEventPayload, WithheldNumbersReadAsTheBoardShowsThem)
{
    const struct {
        const char* payload;
        RemoteEvent::Kind kind;
        const char* number;
    } cases[] = {
        {R"({"id":5,"port":2,"type":"callerid","number":"1133224455","reason":"","name":"ANA"})",
         RemoteEvent::Kind::CallerId, "1133224455"},
        {R"({"id":6,"port":2,"type":"callerid","number":"","reason":"private"})", RemoteEvent::Kind::CallerId,
         "PRIVADO"},
        {R"({"id":7,"port":2,"type":"callerid","number":"","reason":"unavailable"})", RemoteEvent::Kind::CallerId,
         "INDISPONÍVEL"},
        {R"({"id":8,"port":2,"type":"ring"})", RemoteEvent::Kind::Ring, ""},
        {R"({"id":9,"port":2,"type":"hangup"})", RemoteEvent::Kind::Other, ""},
    };
    for (const auto& c : cases) {
        const std::optional<RemoteEvent> event = parseEvent(QByteArray(c.payload));
        ASSERT_TRUE(event) << c.payload;
        EXPECT_EQ(event->kind, c.kind) << c.payload;
        EXPECT_EQ(event->number, QString::fromUtf8(c.number)) << c.payload;
        EXPECT_EQ(event->port, 2);
    }
    for (const char* bad : {"", "{}", R"({"id":1,"type":"ring"})", R"({"id":1,"port":0,"type":"ring"})",
                            R"({"id":-1,"port":1,"type":"ring"})", R"({"id":1,"port":1})"})
        EXPECT_FALSE(parseEvent(QByteArray(bad))) << bad;
}

// --- Which events reach the window ---

RemoteEvent ring(std::int64_t id, short port = 1)
{
    return RemoteEvent{id, port, RemoteEvent::Kind::Ring, {}, {}};
}

std::vector<std::int64_t> ids(const std::vector<RemoteEvent>& events)
{
    std::vector<std::int64_t> out;
    for (const RemoteEvent& e : events)
        out.push_back(e.id);
    return out;
}

std::vector<std::int64_t> feed(EventStream& stream, std::initializer_list<RemoteEvent> events)
{
    std::vector<std::int64_t> out;
    for (const RemoteEvent& e : events) {
        const auto delivered = ids(stream.live(e));
        out.insert(out.end(), delivered.begin(), delivered.end());
    }
    return out;
}

TEST(EventStream, MonitoredPortsFromWhenMonitoringStartedEachOnce)
{
    EventStream stream;
    stream.monitor(1, 10);
    EXPECT_EQ(feed(stream, {ring(9), ring(11), ring(11), ring(12, 2), ring(13), ring(12), ring(14)}),
              (std::vector<std::int64_t>{11, 13, 14}));
    stream.unmonitor(1);
    EXPECT_TRUE(feed(stream, {ring(15)}).empty());
}

TEST(EventStream, OnlyRingsAndCallerIdsAreDelivered)
{
    EventStream stream;
    stream.monitor(1, 0);
    const auto out = stream.live(RemoteEvent{1, 1, RemoteEvent::Kind::Other, {}, {}});
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(stream.lastSeen(), std::optional<std::int64_t>(1));
}

TEST(EventStream, NothingToReadBackBeforeAnythingIsMonitored)
{
    EventStream stream;
    EXPECT_FALSE(stream.beginCatchUp());
    EXPECT_FALSE(stream.catchingUp());
    stream.monitor(3, 40);
    stream.monitor(1, 25);
    EXPECT_EQ(stream.beginCatchUp(), std::optional<std::int64_t>(25));
}

TEST(EventStream, GapIsReadBackBeforeLiveEventsAndNoneTwice)
{
    EventStream stream;
    stream.monitor(1, 0);
    EXPECT_EQ(feed(stream, {ring(1), ring(2)}), (std::vector<std::int64_t>{1, 2}));
    // Reconnected: 3..5 happened while away; 5 and 6 arrive live (5 again, from the board's outbox)
    // before the record's answer.
    EXPECT_EQ(stream.beginCatchUp(), std::optional<std::int64_t>(2));
    EXPECT_TRUE(feed(stream, {ring(5), ring(6)}).empty());
    EXPECT_EQ(ids(stream.recorded({ring(3), ring(4)}, false)), (std::vector<std::int64_t>{3, 4}));
    EXPECT_TRUE(stream.catchingUp());
    EXPECT_EQ(ids(stream.recorded({ring(5)}, true)), (std::vector<std::int64_t>{5, 6}));
    EXPECT_FALSE(stream.catchingUp());
    EXPECT_EQ(feed(stream, {ring(6), ring(7)}), (std::vector<std::int64_t>{7}));
}

TEST(EventStream, HeldEventsGoOutWhenTheRecordCannotBeRead)
{
    EventStream stream;
    stream.monitor(1, 0);
    feed(stream, {ring(1)});
    ASSERT_TRUE(stream.beginCatchUp());
    EXPECT_TRUE(feed(stream, {ring(4), ring(5)}).empty());
    EXPECT_EQ(ids(stream.abandonCatchUp()), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(feed(stream, {ring(6)}), (std::vector<std::int64_t>{6}));
}

// Only the awaited request's answer (or end) ends a wait: a late answer to one the window gave
// up on, carrying that request's correlation data, is not taken for the next one's.
TEST(ReplyWaiter, AnEarlierRequestsAnswerNeverEndsTheNextWait)
{
    using namespace std::chrono_literals;
    ReplyWaiter waiter;
    const QByteArray first = waiter.begin();
    EXPECT_EQ(waiter.wait(1ms).outcome, ReplyWaiter::Outcome::TimedOut);

    const QByteArray second = waiter.begin();
    ASSERT_NE(first, second);
    EXPECT_FALSE(waiter.answer(first, Reply{5, {}, {}}));
    EXPECT_FALSE(waiter.malformed(first, QStringLiteral("tarde")));
    waiter.end(first, ReplyWaiter::Outcome::Refused);
    EXPECT_EQ(waiter.wait(1ms).outcome, ReplyWaiter::Outcome::TimedOut);

    const QByteArray third = waiter.begin();
    EXPECT_FALSE(waiter.answer(second, Reply{6, {}, {}}));
    EXPECT_TRUE(waiter.answer(third, Reply{0, {{key::count, 2}}, {}}));
    const ReplyWaiter::Result result = waiter.wait(10s);
    EXPECT_EQ(result.outcome, ReplyWaiter::Outcome::Answered);
    EXPECT_EQ(result.reply.code, 0);
    EXPECT_EQ(int16Field(result.reply.values, key::count), std::optional<short>(2));
    EXPECT_FALSE(waiter.newId() == third);
}

}  // namespace
