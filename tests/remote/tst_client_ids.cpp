#include "board_fixture.h"
#include "broker_settings.h"
#include "mosquitto_broker.h"

#include "component/remote/remote_board.h"
#include "component/return_codes.h"
#include "publish/mqtt_client.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

using bina::softboard::testing::waitFor;
using bina::test::ChildProcess;
using bina::test::MosquittoBroker;

const std::vector<std::pair<std::string, std::string>> kLogins = {{"placa", "senha-placa"},
                                                                  {"placa-comandos", "senha-placa-comandos"},
                                                                  {"atendente", "senha-atendente"},
                                                                  {"monitor", "senha-monitor"},
                                                                  {"admin", "senha-admin"},
                                                                  {"coletor", "senha-coletor"}};

// A private mosquitto with the example's settings: the dynamic-security plugin, its logins and
// roles made by service/examples/mosquitto-bina-dynsec.sh for the board "sala".
class ExampleBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const std::string config = folder.filePath(QStringLiteral("dynamic-security.json")).toStdString();
        ASSERT_TRUE(bina::test::runProgram({"mosquitto_ctrl", "dynsec", "init", config, "admin", "senha-admin"}));
        MosquittoBroker::Options options;
        options.users = kLogins;
        options.passwordFile = false;
        options.persistence = false;
        options.extraConfig = "plugin " BINA_DYNSEC_PLUGIN "\nplugin_opt_config_file " + config + "\n";
        broker = std::make_unique<MosquittoBroker>(options);
        ASSERT_EQ(broker->problem(), "");
        const std::string log = folder.filePath(QStringLiteral("dynsec.log")).toStdString();
        ASSERT_TRUE(bina::test::runProgram(
            {"env", "SENHA_PLACA=senha-placa", "SENHA_PLACA_COMANDOS=senha-placa-comandos",
             "SENHA_ATENDENTE=senha-atendente", "SENHA_MONITOR=senha-monitor", "sh", BINA_DYNSEC_SCRIPT, "-h",
             "127.0.0.1", "-p", std::to_string(broker->port()), "-u", "admin", "-P", "senha-admin", "sala"},
            log))
            << bina::test::readFile(log);
    }

    QTemporaryDir folder;
    std::unique_ptr<MosquittoBroker> broker;
};

struct Lines {
    std::mutex mutex;
    QStringList all;
    bina::publish::MqttClient::Log sink()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            all << line;
        };
    }
    bool has(const QString& part)
    {
        std::lock_guard lock(mutex);
        return !all.filter(part).isEmpty();
    }
    qsizetype count(const QString& part)
    {
        std::lock_guard lock(mutex);
        return all.filter(part).size();
    }
};

// No login connects as another's client: the broker refuses a commander that takes the board's
// client id (which would push the board off), and takes it with its own.
TEST_F(ExampleBroker, ALoginConnectsOnlyWithItsOwnClientId)
{
    const struct {
        const char* login;
        const char* clientId;
        bool connects;
    } cases[] = {{"atendente", "bina-sala", false}, {"atendente", "bina-sala-comandos", false},
                 {"monitor", "atendente", false},   {"placa", "bina-sala-comandos", false},
                 {"atendente", "atendente", true},  {"placa-comandos", "bina-sala-comandos", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.login) + " as " + c.clientId);
        Lines lines;
        bina::publish::MqttConnectOptions options;
        options.settings = bina::test::brokerSettings(*broker, c.login, QString::fromLatin1(c.clientId));
        bina::publish::MqttClient client(options, lines.sink());
        QString error;
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
        const QString outcome = c.connects ? QStringLiteral("conectado a") : QStringLiteral("login recusado");
        EXPECT_TRUE(waitFor([&] { return lines.has(outcome); }, 20000)) << lines.all.join(u'\n').toStdString();
        EXPECT_EQ(client.isConnected(), c.connects);
    }
}

// The board with its two logins and a window with its bound client id work as before, and the
// board's log names that window.
TEST_F(ExampleBroker, BoardAndWindowWorkWithTheirBoundClientIds)
{
    QFile ini(folder.filePath(QStringLiteral("board.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[board]\nports=2\nid=sala\n[port1]\nsource=none\n[port2]\nsource=none\n"
                             "[record]\ndatabase=%4\n[mqtt]\nurl=%1\nusername=placa\npassword_file=%2\n"
                             "commands_username=placa-comandos\ncommands_password_file=%3\n")
                  .arg(QString::fromStdString(broker->url()), QString::fromStdString(broker->passwordFileFor("placa")),
                       QString::fromStdString(broker->passwordFileFor("placa-comandos")),
                       folder.filePath(QStringLiteral("calls.sqlite")))
                  .toUtf8());
    ini.close();
    ChildProcess board;
    const std::string log = folder.filePath(QStringLiteral("bina-board.log")).toStdString();
    ASSERT_TRUE(board.start({BINA_BOARD, "--settings", ini.fileName().toStdString()}, log));
    ASSERT_TRUE(waitFor(
        [&] {
            return QString::fromStdString(bina::test::readFile(log))
                .contains(QStringLiteral("Comandos das janelas aceitos em bina/sala/command"));
        },
        20000))
        << bina::test::readFile(log);

    bina::remote::RemoteSettings settings;
    settings.boardId = QStringLiteral("sala");
    settings.mqtt =
        bina::test::brokerSettings(*broker, "atendente", QStringLiteral("atendente"), QStringLiteral("bina/sala"));
    bina::remote::RemoteBoard window(settings);
    EXPECT_EQ(window.PortCount(), 2);
    EXPECT_EQ(window.StartRamalix(), bina::code::kAlreadyStarted);
    EXPECT_TRUE(waitFor(
        [&] {
            return QString::fromStdString(bina::test::readFile(log))
                .contains(QStringLiteral("StartRamalix pedido por atendente - Placa já inicializada"));
        },
        20000))
        << bina::test::readFile(log);
    // Both of the board's connections stayed up: neither pushed the other off.
    EXPECT_EQ(QString::fromStdString(bina::test::readFile(log)).count(QStringLiteral("conexão com")), 0)
        << bina::test::readFile(log);
}

// Only the collector's login writes the organisation's contacts and rules, and the boards' logins
// read them; the collector takes every board's events through its shared subscription and the
// replies to its own read-backs, asks on the query topic and cannot command a board.
TEST_F(ExampleBroker, OnlyTheCollectorWritesTheCentralTopicsAndTheBoardsReadThem)
{
    const std::string log = folder.filePath(QStringLiteral("coletor.log")).toStdString();
    ASSERT_TRUE(bina::test::runProgram({"env", "SENHA_COLETOR=senha-coletor", "sh", BINA_DYNSEC_SCRIPT, "-h",
                                        "127.0.0.1", "-p", std::to_string(broker->port()), "-u", "admin", "-P",
                                        "senha-admin", "-c", "bina-collector-sede"},
                                       log))
        << bina::test::readFile(log);

    struct Client {
        Lines lines;
        std::mutex mutex;
        QStringList received;  // topics
        std::unique_ptr<bina::publish::MqttClient> mqtt;
        const char* login = nullptr;
        const char* clientId = nullptr;
        QStringList filters;
        bool got(const QString& topic)
        {
            std::lock_guard lock(mutex);
            return received.contains(topic);
        }
    };
    const auto connect = [&](Client& c, const char* login, const char* clientId, const QStringList& filters) {
        c.mqtt.reset();
        c.login = login;
        c.clientId = clientId;
        c.filters = filters;
        bina::publish::MqttConnectOptions options;
        options.settings = bina::test::brokerSettings(*broker, login, QString::fromLatin1(clientId));
        options.reconnectMinMs = 100;  // back soon after the broker drops it for a refused publish
        options.reconnectMaxMs = 1000;
        c.mqtt = std::make_unique<bina::publish::MqttClient>(options, c.lines.sink());
        c.mqtt->onMessage([&c](const bina::publish::MqttMessage& m) {
            std::lock_guard lock(c.mutex);
            c.received << m.topic;
        });
        for (const QString& filter : filters)
            c.mqtt->subscribe(filter, 1);
        QString error;
        ASSERT_TRUE(c.mqtt->start(&error)) << error.toStdString();
        ASSERT_TRUE(waitFor([&] { return c.mqtt->isConnected(); }, 20000)) << c.lines.all.join(u'\n').toStdString();
    };
    Client board, commands, collector;
    connect(board, "placa", "bina-sala", {});
    connect(commands, "placa-comandos", "bina-sala-comandos", {QStringLiteral("bina/central/#")});
    connect(collector, "coletor", "bina-collector-sede",
            {QStringLiteral("$share/bina-collector/bina/+/port/+/event"), QStringLiteral("bina/+/reply/bina-collector-sede")});

    // The broker drops the connection of a client whose publish it refuses, so the refused ones
    // come after the rest, and their answer waits for the client's reconnection.
    const struct {
        Client* from;
        const char* topic;
        bool allowed;
    } cases[] = {
        {&collector, "bina/central/contacts/0", true},
        {&collector, "bina/sala/query", true},
        {&board, "bina/sala/port/1/event", true},
        {&board, "bina/sala/reply/bina-collector-sede", true},
        {&board, "bina/central/index", false},
        {&commands, "bina/central/rules/0", false},
        {&collector, "bina/sala/command", false},
        {&collector, "bina/sala/port/1/event", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        if (!c.allowed) {
            // What was let through arrived where it should.
            EXPECT_TRUE(waitFor([&] { return commands.got(QStringLiteral("bina/central/contacts/0")); }, 20000));
            EXPECT_TRUE(waitFor([&] { return collector.got(QStringLiteral("bina/sala/port/1/event")); }, 20000));
            EXPECT_TRUE(
                waitFor([&] { return collector.got(QStringLiteral("bina/sala/reply/bina-collector-sede")); }, 20000));
        }
        bina::publish::MqttMessage message;
        message.topic = QString::fromLatin1(c.topic);
        message.payload = "{}";
        message.qos = 1;
        message.retain = message.topic.startsWith(QStringLiteral("bina/central/"));
        const QString lost = QStringLiteral("perdida");
        const qsizetype lostBefore = c.from->lines.count(lost);
        auto outcome = std::make_shared<std::atomic<int>>(-1);
        ASSERT_TRUE(c.from->mqtt->publish(message, [outcome](bool ok, const QString&) { *outcome = ok ? 1 : 0; }));
        if (c.allowed) {
            ASSERT_TRUE(waitFor([&] { return *outcome >= 0; }, 90000));
            EXPECT_EQ(*outcome, 1);
            continue;
        }
        // A refusal comes as a negative acknowledgement or as the broker dropping the client; in
        // the second case libmosquitto sends the message again at every reconnection, so the
        // client is made anew before its next case.
        ASSERT_TRUE(waitFor([&] { return *outcome >= 0 || c.from->lines.count(lost) > lostBefore; }, 90000));
        EXPECT_NE(*outcome, 1);
        connect(*c.from, c.from->login, c.from->clientId, c.from->filters);
    }
    EXPECT_FALSE(commands.got(QStringLiteral("bina/central/index")));
    EXPECT_FALSE(commands.got(QStringLiteral("bina/central/rules/0")));
}

}  // namespace
