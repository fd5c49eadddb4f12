#include "board_fixture.h"

#include "component/board_text.h"
#include "component/return_codes.h"
#include "service/command_server.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace bina::remote;
using bina::service::CommandServer;
using bina::softboard::SoftBoard;
using bina::softboard::testing::BoardFolder;
namespace board = bina::code;

QString textOf(const Reply& reply)
{
    const std::optional<TextBuffer> buffer = bufferField(reply.values, u"text");
    return buffer ? decodeBoardText(*buffer) : QStringLiteral("<sem texto>");
}

// A software board of two silent ports behind the board's side of the protocol, not connected to
// any broker: execute() is what runs on the board's thread when a request arrives.
class CommandServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.writeSettings("[board]\nports=2\n[port1]\nsource=none\n[port2]\nsource=none\n");
        qputenv("XDG_CONFIG_HOME", folder.root().toUtf8());
    }

    // The reply as the window reads it.
    Reply run(Operation operation, QJsonObject arguments = {})
    {
        QString error;
        return decodeReply(encodeReply(server.execute(Request{operation, arguments}, changesBoard(operation))), &error)
            .value_or(Reply{-1, {}, {}});
    }

    BoardFolder folder;
    SoftBoard softBoard;
    std::int64_t latest = 41;
    CommandServer server{
        softBoard, QStringLiteral("bina/sala"),
        CommandServer::History{[this] { return latest; },
                               [](std::int64_t after, int limit, QString*) {
                                   std::vector<QByteArray> rows;
                                   for (std::int64_t id = after + 1; id <= 45 && int(rows.size()) < limit; ++id)
                                       rows.push_back(
                                           QStringLiteral(R"({"id":%1,"port":1,"type":"ring"})").arg(id).toUtf8());
                                   return std::optional(rows);
                               }}};
};

TEST_F(CommandServerTest, OperationsAnswerWithTheBoardsCodesAndWords)
{
    EXPECT_EQ(run(Operation::IdleStart, {{"port", 1}}).code, board::kNotStarted);
    const Reply started = run(Operation::StartRamalix);
    EXPECT_EQ(started.code, board::kSuccess) << textOf(started).toStdString();
    const Reply again = run(Operation::StartRamalix);
    EXPECT_EQ(again.code, board::kAlreadyStarted);
    EXPECT_EQ(textOf(again), QStringLiteral("Placa já inicializada"));
    EXPECT_EQ(int16Field(run(Operation::PortCount).values, u"count"), std::optional<short>(2));
    EXPECT_EQ(boolField(run(Operation::IsStarted).values, u"started"), std::optional<bool>(true));

    const Reply wrongPort = run(Operation::PickUp, {{"port", 3}, {"timeoutMs", 100}});
    EXPECT_EQ(wrongPort.code, board::kInvalidPort);
    EXPECT_EQ(textOf(wrongPort), QStringLiteral("Porta inválida: 3 (use 1 a 2)"));
    const Reply twist = run(Operation::SetTwist, {{"port", 1}, {"twist1", 31}, {"twist2", 0}});
    EXPECT_EQ(twist.code, board::kInvalidArgument);
    EXPECT_TRUE(textOf(twist).contains(QStringLiteral("porta 1"))) << textOf(twist).toStdString();
}

TEST_F(CommandServerTest, ByReferenceValuesAndBufferBytesComeBack)
{
    ASSERT_EQ(run(Operation::StartRamalix).code, board::kSuccess);
    const Reply settings = run(Operation::IdleSettings, {{"port", 1},
                                                         {"callerIdOn", true},
                                                         {"callerIdRings", 2},
                                                         {"ringMergeGapMs", 1000},
                                                         {"reportRings", true},
                                                         {"callerIdBeforeRing", true},
                                                         {"signalling", 2},
                                                         {"digitTimeoutMs", 1000},
                                                         {"maxDigits", 20},
                                                         {"replacement", "@"}});
    EXPECT_EQ(settings.code, board::kInvalidArgument);
    EXPECT_EQ(int16Field(settings.values, u"signalling"), std::optional<short>(0));  // the type in force

    // The board writes its text and one zero; the bytes after it are the caller's own.
    TextBuffer buffer;
    buffer.fill('#');
    const Reply version = run(Operation::GetVersion, {{"which", 0}, {"buffer", encodeBuffer(buffer)}});
    ASSERT_EQ(version.code, board::kSuccess);
    const std::optional<TextBuffer> written = bufferField(version.values, u"buffer");
    ASSERT_TRUE(written);
    EXPECT_TRUE(decodeBoardText(*written).startsWith(QStringLiteral("bina SoftBoard")));
    EXPECT_EQ(written->back(), '#');
}

TEST_F(CommandServerTest, MonitoringIsTheWindowsAndOnlyChecksThePort)
{
    ASSERT_EQ(run(Operation::StartRamalix).code, board::kSuccess);
    const Reply start = run(Operation::IdleStart, {{"port", 2}});
    EXPECT_EQ(start.code, board::kSuccess);
    EXPECT_EQ(idField(start.values, u"lastEvent"), std::optional<std::int64_t>(41));
    EXPECT_EQ(run(Operation::IdleAbort, {{"port", 0}}).code, board::kInvalidPort);
}

TEST_F(CommandServerTest, RequestsOnTheWrongTopicOrWithoutTheirArgumentsAreRefused)
{
    // A watcher may write the query topic: a command there must not run.
    const Reply start = server.execute(Request{Operation::StartRamalix, {}}, false);
    EXPECT_EQ(start.code, board::kInvalidArgument);
    EXPECT_EQ(textOf(start), QStringLiteral("StartRamalix só é aceito em bina/sala/command"));
    EXPECT_FALSE(softBoard.IsStarted());

    const struct {
        Operation operation;
        QJsonObject arguments;
        const char* named;
    } cases[] = {
        {Operation::PickUp, {{"port", 1}}, "timeoutMs"},
        {Operation::HangUp, {{"port", "1"}}, "port"},
        {Operation::SetSilenceThreshold, {{"port", 1}, {"thresholdDb", 40000}}, "thresholdDb"},
        {Operation::GetVersion, {{"which", 0}, {"buffer", "abc"}}, "buffer"},
        {Operation::EnableFskDetection, {{"port", 1}, {"on", true}, {"reserved", 0}}, "on"},
    };
    for (const auto& c : cases) {
        const Reply reply = run(c.operation, c.arguments);
        EXPECT_EQ(reply.code, board::kInvalidArgument) << c.named;
        EXPECT_EQ(textOf(reply), QStringLiteral("Parâmetro ausente ou inválido no pedido: ") + QLatin1String(c.named));
    }
}

TEST_F(CommandServerTest, EventsAreReadBackInPages)
{
    const Reply first = run(Operation::EventsAfter, {{"after", 40}, {"limit", 3}});
    ASSERT_EQ(first.code, board::kSuccess);
    EXPECT_EQ(first.values.value(u"events").toArray().size(), 3);
    EXPECT_EQ(boolField(first.values, u"more"), std::optional<bool>(true));
    const Reply last = run(Operation::EventsAfter, {{"after", 43}, {"limit", 3}});
    EXPECT_EQ(last.values.value(u"events").toArray().size(), 2);
    EXPECT_EQ(boolField(last.values, u"more"), std::optional<bool>(false));
}

}  // namespace
