#include "publish/webhook_outbox.h"

#include "record/call_record.h"

#include "webhook_receiver.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace std::chrono_literals;
using bina::publish::WebhookOutbox;
using bina::publish::WebhookSettings;
using bina::record::CallRecord;
using bina::record::CallRow;
using bina::record::EventType;
using bina::record::NewEvent;
using bina::test::WebhookReceiver;
using bina::test::WebhookRequest;
using bina::test::waitUntil;

const char* const kSecret = "segredo-do-webhook-123";

class WebhookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        record = CallRecord::open(dir.filePath(QStringLiteral("calls.sqlite")), &error);
        ASSERT_TRUE(record) << error.toStdString();
        QFile secret(dir.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(QByteArray(kSecret) + "\n");
        secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    WebhookOutbox::Options options(const QString& url, std::vector<QString> events = {QStringLiteral("callerid")})
    {
        WebhookOutbox::Options o;
        o.settings.name = QStringLiteral("crm");
        o.settings.url = QUrl(url);
        o.settings.events = std::move(events);
        o.settings.secretFile = dir.filePath(QStringLiteral("secret"));
        o.settings.timeoutMs = 3000;
        o.retryMinMs = 50;
        o.retryDoublings = 2;  // 200 ms at most
        o.log = [this](const QString& line) {
            std::lock_guard lock(logMutex);
            log << line;
        };
        return o;
    }
    QString url(const WebhookReceiver& receiver, const char* scheme = "http", const char* host = "127.0.0.1") const
    {
        return QStringLiteral("%1://%2:%3/chamadas").arg(QLatin1String(scheme), QLatin1String(host)).arg(receiver.port());
    }
    QStringList logLines()
    {
        std::lock_guard lock(logMutex);
        return log;
    }

    // One unanswered call on `port` from `number`: ring, caller ID, ring, end, missed.
    void call(int port, const QString& number)
    {
        const auto handle = CallRecord::newCall();
        CallRow state;
        state.boardId = QStringLiteral("loja1");
        state.port = port;
        state.startUtc = QDateTime::currentDateTimeUtc();
        state.rings = 1;
        std::vector<NewEvent> events{NewEvent{handle, state, EventType::Ring, state.startUtc}};
        state.number = number;
        state.signalling = QStringLiteral("dtmf");
        events.push_back({handle, state, EventType::CallerId, state.startUtc.addSecs(1)});
        state.rings = 2;
        events.push_back({handle, state, EventType::Ring, state.startUtc.addSecs(5)});
        state.endUtc = state.startUtc.addSecs(12);
        bina::record::appendCallEnd(events, {handle, state, EventType::CallEnd, state.endUtc});
        ASSERT_TRUE(record->append(std::move(events)));
    }

    QTemporaryDir dir;
    std::unique_ptr<CallRecord> record;
    std::mutex logMutex;
    QStringList log;
};

QStringList numbers(const std::vector<WebhookRequest>& requests)
{
    QStringList out;
    for (const WebhookRequest& r : requests)
        out << r.json().value(QStringLiteral("number")).toString();
    return out;
}

TEST_F(WebhookTest, EveryAskedEventArrivesSignedInOrderAndTheOthersAreNotSent)
{
    WebhookReceiver receiver(dir.path());
    ASSERT_GT(receiver.port(), 0);
    // Before the webhook existed: not sent (backlog_hours=0).
    call(1, QStringLiteral("1100000000"));
    WebhookOutbox outbox(*record, options(url(receiver), {QStringLiteral("callerid"), QStringLiteral("missed")}));
    QString error;
    ASSERT_TRUE(outbox.start(&error)) << error.toStdString();
    call(1, QStringLiteral("1133224455"));
    call(2, QStringLiteral("2122223333"));
    ASSERT_TRUE(waitUntil([&] { return receiver.delivered().size() >= 4; }));
    const std::vector<WebhookRequest> got = receiver.delivered();
    ASSERT_EQ(got.size(), 4u);
    QStringList types;
    std::int64_t last = 0;
    for (const WebhookRequest& r : got) {
        EXPECT_EQ(r.path, QStringLiteral("/chamadas"));
        const QJsonObject o = r.json();
        EXPECT_EQ(o.value(QStringLiteral("v")).toInt(), 1);
        types << r.header("x-bina-event");
        EXPECT_EQ(o.value(QStringLiteral("type")).toString(), r.header("x-bina-event"));
        const std::int64_t id = o.value(QStringLiteral("id")).toInteger();
        EXPECT_EQ(r.header("x-bina-delivery"), QString::number(id));
        EXPECT_GT(id, last);
        last = id;
        const QByteArray mac =
            QMessageAuthenticationCode::hash(r.body, QByteArray(kSecret), QCryptographicHash::Sha256).toHex();
        EXPECT_EQ(r.header("x-bina-signature"), QStringLiteral("sha256=") + QString::fromLatin1(mac));
    }
    EXPECT_EQ(types.join(u' '), QStringLiteral("callerid missed callerid missed"));
    EXPECT_EQ(numbers(got), QStringList({"1133224455", "1133224455", "2122223333", "2122223333"}));
    EXPECT_EQ(got[1].json().value(QStringLiteral("missed")).toBool(), false);  // the end's word, not this
    EXPECT_TRUE(waitUntil([&] { return outbox.counters().cursor == record->lastEventId(); }));
    for (const QString& line : logLines())
        EXPECT_FALSE(line.contains(QLatin1String(kSecret))) << line.toStdString();
}

TEST_F(WebhookTest, AReceiverAwayOrFailingGetsEverythingInOrderOnceItRecovers)
{
    WebhookReceiver receiver(dir.path());
    ASSERT_GT(receiver.port(), 0);
    receiver.answer(500);
    QString error;
    auto outbox = std::make_unique<WebhookOutbox>(*record, options(url(receiver)));
    ASSERT_TRUE(outbox->start(&error)) << error.toStdString();
    call(1, QStringLiteral("1133224455"));
    call(2, QStringLiteral("2122223333"));
    ASSERT_TRUE(waitUntil([&] { return receiver.requests().size() >= 3; }));
    // Stopped during the outage, as bina-board killed would be: the record keeps what was not delivered.
    outbox.reset();
    call(3, QStringLiteral("4832221100"));
    receiver.answer(503, "Retry-After: 1\n");
    outbox = std::make_unique<WebhookOutbox>(*record, options(url(receiver)));
    ASSERT_TRUE(outbox->start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return receiver.requests().back().status == 503; }));
    receiver.answer(200);
    ASSERT_TRUE(waitUntil([&] { return receiver.delivered().size() >= 3; }));
    EXPECT_EQ(numbers(receiver.delivered()), QStringList({"1133224455", "2122223333", "4832221100"}));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("Webhook crm: falhando (HTTP 500); as chamadas esperam no registro")).size(), 1)
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Webhook crm: entregando de novo")).size(), 1) << lines.join(u'\n').toStdString();
}

// After a long outage the back-off has stopped growing at its longest (retryMinMs << 6 by default):
// the recovered receiver gets the backlog that much later, not after ever longer waits. Here a
// 2 ms step makes 15 failures take about a second; with no limit the next try would come 33 s later.
TEST_F(WebhookTest, ARecoveredReceiverGetsTheBacklogWithinTheLongestBackOff)
{
    WebhookReceiver receiver(dir.path());
    ASSERT_GT(receiver.port(), 0);
    receiver.answer(503);
    WebhookOutbox::Options o = options(url(receiver));
    o.retryMinMs = 2;
    o.retryDoublings = WebhookOutbox::Options{}.retryDoublings;
    WebhookOutbox outbox(*record, o);
    QString error;
    ASSERT_TRUE(outbox.start(&error)) << error.toStdString();
    call(1, QStringLiteral("1133224455"));
    call(2, QStringLiteral("2122223333"));
    ASSERT_TRUE(waitUntil([&] { return receiver.requests().size() >= 15; }, 60s));
    receiver.answer(200);
    ASSERT_TRUE(waitUntil([&] { return receiver.delivered().size() >= 2; }, 20s));
    EXPECT_EQ(numbers(receiver.delivered()), QStringList({"1133224455", "2122223333"}));
}

TEST_F(WebhookTest, AnswersThatRefuseForGoodSkipTheEventAndTheRestAreTriedAgain)
{
    struct Case {
        int status;
        const char* headers;
        bool skipped;  // false: tried again until the receiver takes it
    };
    const Case cases[] = {
        {400, "", true},
        {422, "", true},
        {408, "", false},
        {429, "", false},
        {302, "Location: /outro\n", false},  // redirects are not followed
        {500, "", false},
    };
    WebhookReceiver receiver(dir.path());
    ASSERT_GT(receiver.port(), 0);
    QString error;
    WebhookOutbox outbox(*record, options(url(receiver)));
    ASSERT_TRUE(outbox.start(&error)) << error.toStdString();
    for (const Case& c : cases) {
        const std::size_t before = receiver.requests().size();
        ASSERT_TRUE(receiver.answer(c.status, c.headers));
        call(1, QStringLiteral("11%1").arg(c.status));
        ASSERT_TRUE(waitUntil([&] { return receiver.requests().size() > before; })) << c.status;
        if (c.skipped) {
            EXPECT_TRUE(waitUntil([&] { return outbox.counters().cursor == record->lastEventId(); })) << c.status;
        } else {
            ASSERT_TRUE(waitUntil([&] { return receiver.requests().size() > before + 1; })) << c.status;
            EXPECT_LT(outbox.counters().cursor, record->lastEventId()) << c.status;
            receiver.answer(200);
            EXPECT_TRUE(waitUntil([&] { return outbox.counters().cursor == record->lastEventId(); })) << c.status;
        }
    }
    for (const WebhookRequest& r : receiver.requests())
        EXPECT_EQ(r.path, QStringLiteral("/chamadas"));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(QStringLiteral("recusou o evento")).size(), 2) << lines.join(u'\n').toStdString();
}

// The reader of secret files serves MQTT, webhooks and the collector's database: what it says
// names the webhook's secret.
TEST_F(WebhookTest, ASecretFileThatCannotBeReadIsNamedAsTheWebhooksSecret)
{
    const struct {
        QString file;
        const char* line;
    } cases[] = {
        {dir.filePath(QStringLiteral("nao-existe")), "Webhook crm: Não foi possível ler o arquivo de segredo (secret_file=): "},
        {dir.path(), "Webhook crm: O arquivo de segredo (secret_file=) não é um arquivo comum: "},
    };
    for (const auto& c : cases) {
        WebhookOutbox::Options o = options(QStringLiteral("http://127.0.0.1:1/chamadas"));
        o.settings.secretFile = c.file;
        WebhookOutbox outbox(*record, o);
        QString error;
        EXPECT_FALSE(outbox.start(&error));
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.line))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("MQTT"))) << error.toStdString();
    }
}

TEST_F(WebhookTest, ATlsReceiverIsTrustedOnlyThroughItsCaAndALoginInTheUrlIsNeverLogged)
{
    const QString d = dir.path();
    const std::string script = "cd '" + d.toStdString() +
                               "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
                               " -keyout ca.key -out ca.crt -subj /CN=bina-webhook-ca"
                               " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key"
                               " -out server.csr -subj /CN=localhost"
                               " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1' > san.ext"
                               " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2"
                               " -extfile san.ext -out server.crt";
    ASSERT_TRUE(bina::test::runProgram({"sh", "-c", script}, (d + QStringLiteral("/certs.log")).toStdString()));
    WebhookReceiver receiver(d, {"--cert", (d + "/server.crt").toStdString(), "--key", (d + "/server.key").toStdString()});
    ASSERT_GT(receiver.port(), 0);
    const QString withLogin =
        QStringLiteral("https://loja:senha-da-url@localhost:%1/chamadas").arg(receiver.port());
    {
        // The system's store does not know our CA: refused, and said so.
        QString error;
        WebhookOutbox outbox(*record, options(withLogin));
        ASSERT_TRUE(outbox.start(&error)) << error.toStdString();
        call(1, QStringLiteral("1133224455"));
        ASSERT_TRUE(waitUntil([&] { return outbox.counters().failing; }));
        EXPECT_TRUE(receiver.requests().empty());
        EXPECT_EQ(logLines().filter(QStringLiteral("Webhook crm: falhando (TLS: ")).size(), 1)
            << logLines().join(u'\n').toStdString();
    }
    WebhookOutbox::Options trusting = options(withLogin);
    trusting.settings.caFile = d + QStringLiteral("/ca.crt");
    QString error;
    WebhookOutbox outbox(*record, trusting);
    ASSERT_TRUE(outbox.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return receiver.delivered().size() == 1; }));
    EXPECT_EQ(receiver.delivered()[0].header("authorization"), QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("loja:senha-da-url").toBase64()));
    for (const QString& line : logLines()) {
        EXPECT_FALSE(line.contains(QLatin1String("senha-da-url"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(kSecret))) << line.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt Network's replies and event loops want an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
