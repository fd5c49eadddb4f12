#include "publish/mqtt_client.h"

#include "mosquitto_broker.h"
#include "mqtt_subscriber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using bina::publish::MqttClient;
using bina::publish::MqttConnectOptions;
using bina::publish::MqttMessage;
using bina::test::MosquittoBroker;
using bina::test::MqttSubscriber;
using bina::test::waitUntil;

// What a client logged, for the tests that count its lines.
struct LogLines {
    std::mutex mutex;
    std::vector<QString> lines;
    MqttClient::Log sink()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    int count(const QString& part)
    {
        std::lock_guard lock(mutex);
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); }));
    }
    std::string all()
    {
        std::lock_guard lock(mutex);
        std::string out;
        for (const QString& l : lines)
            out += l.toStdString() + "\n";
        return out;
    }
};

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

MqttConnectOptions optionsFor(const MosquittoBroker& broker, bool tls = false)
{
    MqttConnectOptions options;
    QString error;
    EXPECT_TRUE(
        bina::publish::parseBrokerUrl(q(tls ? broker.tlsUrl() : broker.url()), &options.settings.broker, &error));
    options.settings.clientId = QStringLiteral("bina-client-test");
    options.settings.username = q(broker.user());
    options.settings.passwordFile = q(broker.passwordFileFor(broker.user()));
    if (tls)
        options.settings.caFile = q(broker.caFile());
    options.reconnectMinMs = 100;
    options.reconnectMaxMs = 400;
    return options;
}

MqttSubscriber::Options watcher(const MosquittoBroker& broker, std::vector<std::string> topics)
{
    MqttSubscriber::Options options;
    options.port = broker.port();
    options.user = broker.user();
    options.password = broker.password();
    options.topics = std::move(topics);
    return options;
}

MqttMessage message(const char* topic, const char* payload, int qos = 1, bool retain = false)
{
    MqttMessage m;
    m.topic = QString::fromLatin1(topic);
    m.payload = payload;
    m.qos = qos;
    m.retain = retain;
    return m;
}

class MqttClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(broker.problem().empty()) << broker.problem(); }
    MosquittoBroker broker;
};

// Both protocols and both listeners (TLS with and without a client certificate) deliver, and the
// acknowledgement of a QoS 1 message arrives once.
TEST_F(MqttClientTest, PublishesOverEachProtocolAndListener)
{
    struct Variant {
        const char* name;
        int protocol;
        bool tls;
        bool clientCert;
        // No ca_file=: the system's store, which OpenSSL takes from SSL_CERT_FILE when set.
        bool systemStore = false;
    };
    for (const Variant v :
         {Variant{"mqtt5", 5, false, false}, Variant{"mqtt311", 4, false, false}, Variant{"tls", 5, true, false},
          Variant{"tls_client_cert", 4, true, true}, Variant{"tls_system_store", 5, true, false, true},
          Variant{"tls_client_cert_system_store", 5, true, true, true}}) {
        SCOPED_TRACE(v.name);
        MqttSubscriber subscriber(watcher(broker, {"t/#"}));
        ASSERT_TRUE(subscriber.waitSubscribed());
        MqttConnectOptions options = optionsFor(broker, v.tls);
        options.settings.protocol = v.protocol;
        if (v.systemStore) {
            options.settings.caFile.clear();
            setenv("SSL_CERT_FILE", broker.caFile().c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
        if (v.clientCert) {
            options.settings.certFile = q(broker.clientCertFile());
            options.settings.keyFile = q(broker.clientKeyFile());
        }
        LogLines log;
        MqttClient client(options, log.sink());
        QString error;
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
        std::atomic<int> acks{0};
        const std::string topic = std::string("t/") + v.name;
        ASSERT_TRUE(
            client.publish(message(topic.c_str(), "olá"), [&](bool ok, const QString&) { acks += ok ? 1 : 100; }));
        ASSERT_TRUE(waitUntil([&] { return acks.load() > 0; })) << log.all() << broker.log();
        EXPECT_TRUE(subscriber.waitFor([&](const auto& all) { return !all.empty(); }));
        EXPECT_EQ(subscriber.last(topic), "olá");
        EXPECT_EQ(acks.load(), 1);
        EXPECT_EQ(log.count(QStringLiteral("conectado a")), 1) << log.all();
        client.stop();
    }
    unsetenv("SSL_CERT_FILE");
}

// Response topic, correlation data and user properties reach a subscriber; replies use them.
TEST_F(MqttClientTest, Mqtt5PropertiesReachTheSubscriber)
{
    // Declared before the client, whose thread calls back into them until it is destroyed.
    std::mutex mutex;
    std::vector<MqttMessage> got;
    std::atomic<bool> connected{false};
    MqttClient client(optionsFor(broker));
    client.onMessage([&](const MqttMessage& m) {
        std::lock_guard lock(mutex);
        got.push_back(m);
    });
    client.onConnected([&] { connected = true; });
    client.subscribe(QStringLiteral("req/+"));
    QString error;
    ASSERT_TRUE(client.start(&error));
    ASSERT_TRUE(waitUntil([&] { return connected.load(); }));
    // The subscription is made on connect; a retained message proves it is in place.
    MqttMessage request = message("req/1", "{}", 1);
    request.properties.responseTopic = QStringLiteral("resp/abc");
    request.properties.correlationData = QByteArray("\x00\x01\xff", 3);
    request.properties.contentType = QStringLiteral("application/json");
    request.properties.userProperties = {{QStringLiteral("op"), QStringLiteral("PickUp")},
                                         {QStringLiteral("op"), QStringLiteral("2")}};
    ASSERT_TRUE(waitUntil(
        [&] {
            client.publish(request);
            std::lock_guard lock(mutex);
            return !got.empty();
        },
        10000ms));
    std::lock_guard lock(mutex);
    const MqttMessage& m = got.front();
    EXPECT_EQ(m.topic, QStringLiteral("req/1"));
    EXPECT_EQ(m.properties.responseTopic, QStringLiteral("resp/abc"));
    EXPECT_EQ(m.properties.correlationData, QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(m.properties.contentType, QStringLiteral("application/json"));
    EXPECT_EQ(m.properties.userProperties, request.properties.userProperties);
}

// Each way of failing to connect is one clear line, not one per attempt, and nothing is
// published; the password never shows.
// A message larger than [mqtt] max_packet= is dropped before anyone sees it, said once; the
// smaller ones around it arrive.
TEST_F(MqttClientTest, MessagesOverTheMaximumPacketAreDropped)
{
    std::mutex mutex;
    std::vector<QString> got;
    std::vector<QString> lines;
    MqttConnectOptions options = optionsFor(broker);
    options.settings.maxPacketBytes = 2048;
    MqttClient client(options, [&](const QString& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    client.onMessage([&](const MqttMessage& m) {
        std::lock_guard lock(mutex);
        got.push_back(m.topic);
    });
    client.subscribe(QStringLiteral("big/+"));
    QString error;
    ASSERT_TRUE(client.start(&error));
    const QByteArray large(4096, 'x');
    const QByteArray fits(2000, 'x');
    ASSERT_TRUE(waitUntil(
        [&] {
            client.publish(message("big/1", large.constData()));
            client.publish(message("big/1", large.constData()));
            client.publish(message("big/2", fits.constData()));
            std::lock_guard lock(mutex);
            return !got.empty();
        },
        10000ms));
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(got.begin(), got.end(), QStringLiteral("big/1")), 0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString& l) { return l.contains(QStringLiteral("descartada (maior que")); }),
              1);
}

// A client key that needs a passphrase is refused at start with what to do, instead of OpenSSL
// asking on a terminal a service does not have.
TEST_F(MqttClientTest, EncryptedKeyIsRefusedSayingItNeedsAPassphrase)
{
    const std::string encrypted = broker.dir() + "/cifrada.key";
    ASSERT_TRUE(bina::test::runProgram(
        {"openssl", "pkey", "-in", broker.clientKeyFile(), "-aes256", "-passout", "pass:segredo", "-out", encrypted}));
    MqttConnectOptions options = optionsFor(broker, true);
    options.settings.certFile = q(broker.clientCertFile());
    options.settings.keyFile = q(encrypted);
    MqttClient client(options);
    QString error;
    EXPECT_FALSE(client.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("está cifrada e precisa de uma senha"))) << error.toStdString();
}

// The wait between attempts stops growing at its cap (400 ms here): after an outage of many caps
// the client is back soon after the broker is, where a back-off left to double would wait
// seconds more (its next attempt 12.7 s after the loss).
TEST_F(MqttClientTest, ReconnectsWithinTheCapAfterALongOutage)
{
    std::atomic<int> connects{0};
    MqttClient client(optionsFor(broker));
    client.onConnected([&] { ++connects; });
    QString error;
    ASSERT_TRUE(client.start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return connects.load() == 1; }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !client.isConnected(); }));
    std::this_thread::sleep_for(7s);
    ASSERT_TRUE(broker.start()) << broker.problem();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return connects.load() == 2; }, 30000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 3s);
}

TEST_F(MqttClientTest, ConnectionFailuresAreOneLineEach)
{
    struct Failure {
        const char* name;
        std::function<void(MqttConnectOptions&)> spoil;
        const char* expected;
    };
    const std::string badPassword = broker.dir() + "/wrong-password";
    std::ofstream(badPassword) << "nao-e-essa\n";
    std::filesystem::permissions(badPassword, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::vector<Failure> failures = {
        {"wrong_password", [&](MqttConnectOptions& o) { o.settings.passwordFile = q(badPassword); }, "login recusado"},
        {"no_login", [&](MqttConnectOptions& o) { o.settings.username.clear(); }, "login recusado"},
        {"wrong_ca",
         [&](MqttConnectOptions& o) {
             o = optionsFor(broker, true);
             o.settings.caFile = q(broker.otherCaFile());
         },
         "falha de TLS"},
        {"nobody_listening", [&](MqttConnectOptions& o) { o.settings.broker.port = bina::test::freeLoopbackPort(); },
         "conexão recusada"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        MqttConnectOptions options = optionsFor(broker);
        f.spoil(options);
        LogLines log;
        MqttClient client(options, log.sink());
        std::atomic<int> attempts{0};
        QString error;
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
        // With 100..400 ms of back-off, 2 s is several attempts.
        std::this_thread::sleep_for(2s);
        EXPECT_FALSE(client.isConnected());
        EXPECT_EQ(log.count(QString::fromUtf8(f.expected)), 1) << log.all();
        EXPECT_EQ(log.lines.size(), 1u) << log.all();
        EXPECT_EQ(log.all().find("segredo"), std::string::npos);
        client.stop();
    }
}

// Messages published while the broker is away are kept, sent when it is back, and acknowledged;
// the connection's loss and its return are one line each.
TEST_F(MqttClientTest, KeepsMessagesWhileTheBrokerIsAway)
{
    LogLines log;
    std::atomic<int> acks{0};  // before the client: its thread counts into it
    MqttClient client(optionsFor(broker), log.sink());
    QString error;
    ASSERT_TRUE(client.start(&error));
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !client.isConnected(); }));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(
            client.publish(message("away/x", std::to_string(i).c_str()), [&](bool ok, const QString&) { acks += ok; }));
    EXPECT_FALSE(client.publish(message("away/qos0", "x", 0)));
    EXPECT_EQ(client.unacknowledged(), 50);
    MqttSubscriber::Options w = watcher(broker, {"away/#"});
    ASSERT_TRUE(broker.start()) << broker.problem();
    MqttSubscriber subscriber(w);
    ASSERT_TRUE(waitUntil([&] { return acks.load() == 50; })) << acks.load() << "\n" << log.all();
    EXPECT_EQ(client.unacknowledged(), 0);
    EXPECT_EQ(log.count(QStringLiteral("perdida")), 1) << log.all();
    EXPECT_EQ(log.count(QStringLiteral("conectado a")), 2) << log.all();
}

// A goodbye is delivered and the will is not; a client that vanishes leaves its will.
TEST_F(MqttClientTest, GoodbyeReplacesTheWill)
{
    MqttSubscriber subscriber(watcher(broker, {"s/status"}));
    ASSERT_TRUE(subscriber.waitSubscribed());
    MqttConnectOptions options = optionsFor(broker);
    options.will = message("s/status", "offline", 1, true);
    options.keepAliveSeconds = 5;
    auto client = std::make_unique<MqttClient>(options);
    QString error;
    ASSERT_TRUE(client->start(&error));
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    client->publish(message("s/status", "online", 1, true));
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return !all.empty(); }));
    client->stop(message("s/status", "bye", 1, true));
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) { return all.size() >= 2; }));
    std::this_thread::sleep_for(300ms);
    const auto seen = subscriber.on("s/status");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].payload, "bye");
}

}  // namespace

namespace {

// Messages in flight when the broker dies, and those published while it is dead, are all
// acknowledged once it is back: none is left waiting for an acknowledgement that never comes.
TEST_F(MqttClientTest, EveryMessageIsAcknowledgedAcrossABrokerKill)
{
    LogLines log;
    std::atomic<int> acks{0};  // before the client: its thread counts into it
    MqttClient client(optionsFor(broker), log.sink());
    QString error;
    ASSERT_TRUE(client.start(&error));
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
    constexpr int kMessages = 3000;
    std::thread publisher([&] {
        for (int i = 0; i < kMessages; ++i)
            client.publish(message("kill/x", std::to_string(i).c_str()), [&](bool ok, const QString&) { acks += ok; });
    });
    ASSERT_TRUE(waitUntil([&] { return acks.load() > 200; }));
    broker.kill();
    publisher.join();
    ASSERT_TRUE(broker.start()) << broker.problem();
    EXPECT_TRUE(waitUntil([&] { return acks.load() == kMessages; }, 30000ms)) << acks.load() << "\n" << log.all();
    EXPECT_EQ(client.unacknowledged(), 0);
    EXPECT_EQ(log.count(QStringLiteral("perdida")), 1) << log.all();
}

}  // namespace

namespace {

// A persistent session keeps the subscription and queues QoS 1 messages while the client is
// away, after a reconnect too. Without an expiry the session ends with the connection.
TEST_F(MqttClientTest, PersistentSessionKeepsMessagesWhileTheClientIsAway)
{
    for (const bool persistent : {true, false}) {
        SCOPED_TRACE(persistent ? "persistent" : "clean");
        const std::string topic = persistent ? "sessao/persistente" : "sessao/limpa";
        MqttConnectOptions options = optionsFor(broker);
        options.settings.clientId = persistent ? QStringLiteral("sessao-p") : QStringLiteral("sessao-c");
        options.sessionExpirySeconds = persistent ? 300 : 0;
        std::mutex mutex;
        std::vector<std::string> got;
        const auto listen = [&](MqttClient& client) {
            client.onMessage([&](const MqttMessage& m) {
                std::lock_guard lock(mutex);
                got.push_back(m.payload.toStdString());
            });
            client.subscribe(q(topic), 1);
            QString error;
            ASSERT_TRUE(client.start(&error)) << error.toStdString();
            ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
            std::this_thread::sleep_for(200ms);  // the subscription's acknowledgement
        };
        const auto publishWhileAway = [&](const std::string& payload) {
            MqttClient other(optionsFor(broker));
            other.subscribe(QStringLiteral("ninguem/escuta"));
            QString error;
            ASSERT_TRUE(other.start(&error));
            std::atomic<bool> acked{false};
            ASSERT_TRUE(other.publish(message(topic.c_str(), payload.c_str()), [&](bool, const QString&) {
                acked = true;
            }));
            ASSERT_TRUE(waitUntil([&] { return acked.load(); }));
            other.stop();
        };
        {
            MqttClient client(options);
            listen(client);
            // A reconnect: the broker goes and comes back with its sessions.
            broker.stop();
            ASSERT_TRUE(broker.start()) << broker.problem();
            ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
            std::this_thread::sleep_for(200ms);
            client.stop();
        }
        publishWhileAway("enquanto-fora");
        MqttClient again(options);
        listen(again);
        const bool arrived = waitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return std::find(got.begin(), got.end(), "enquanto-fora") != got.end();
            },
            persistent ? 20000ms : 1000ms);
        EXPECT_EQ(arrived, persistent);
        again.stop();
    }
}

}  // namespace
