#include "board_process.h"
#include "mqtt_subscriber.h"

#include "record/call_record.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <pthread.h>
#include <set>
#include <signal.h>

namespace {

using namespace std::chrono_literals;
using bina::test::BoardProcess;
using bina::test::MosquittoBroker;
using bina::test::MqttSubscriber;
using bina::test::waitUntil;

QJsonObject json(const std::string& payload)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

bool isEvent(const MqttSubscriber::Message& m)
{
    return m.topic.size() > 6 && m.topic.compare(m.topic.size() - 6, 6, "/event") == 0;
}

MqttSubscriber::Options watcher(const MosquittoBroker& broker, const std::string& topic,
                                const std::string& persistentId = "")
{
    MqttSubscriber::Options o;
    o.port = broker.port();
    o.user = broker.user();
    o.password = broker.password();
    o.topics = {topic};
    o.clientId = persistentId;
    o.persistent = !persistentId.empty();
    return o;
}

// bina-board started on what `board` holds must end with exit status 1 and one log line: its log.
std::string exitsOneInOneLine(BoardProcess& board)
{
    if (!board.start()) {
        ADD_FAILURE() << "bina-board did not start";
        return {};
    }
    int code = -1;
    if (!board.process().wait(20000ms, &code)) {
        ADD_FAILURE() << "bina-board did not end: " << board.log();
        return {};
    }
    EXPECT_EQ(code, 1);
    const std::string log = board.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    return log;
}

class BinaBoardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(broker.problem().empty()) << broker.problem(); }
    MosquittoBroker broker;
};

// A simulated call reaches a subscriber with every field, the port's state and the board's status;
// a clean stop says offline and exits 0.
TEST_F(BinaBoardTest, SimulatedCallReachesTheSubscriberWithEveryField)
{
    MqttSubscriber subscriber(watcher(broker, "bina/mesa/#"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    BoardProcess board;
    board.writeSettings("[board]\nports=1\nid=mesa\n" + BoardProcess::mqttSection(broker));
    ASSERT_TRUE(board.start(10));
    ASSERT_TRUE(subscriber.waitFor([](const auto& all) {
        for (const auto& m : all)
            if (isEvent(m) && json(m.payload).value("type").toString() == "end")
                return true;
        return false;
    })) << board.log();
    QJsonObject callerId;
    for (const auto& m : subscriber.on("bina/mesa/port/1/event")) {
        const QJsonObject o = json(m.payload);
        if (o.value("type").toString() == "callerid") {
            callerId = o;
            break;
        }
    }
    ASSERT_FALSE(callerId.isEmpty()) << board.log();
    EXPECT_EQ(callerId.value("v").toInt(), 1);
    EXPECT_EQ(callerId.value("board").toString(), "mesa");
    EXPECT_EQ(callerId.value("port").toInt(), 1);
    EXPECT_GT(callerId.value("id").toInteger(), 0);
    EXPECT_FALSE(callerId.value("number").toString().isEmpty());
    EXPECT_FALSE(callerId.value("signalling").toString().isEmpty());
    EXPECT_TRUE(QDateTime::fromString(callerId.value("time").toString(), Qt::ISODateWithMs).isValid());
    for (const char* field : {"reason", "name", "contact", "call", "rings", "answered", "missed"})
        EXPECT_TRUE(callerId.contains(field)) << field;
    // Nobody answers the simulated call: its end says it was missed, and only the end does.
    for (const auto& m : subscriber.on("bina/mesa/port/1/event")) {
        const QJsonObject o = json(m.payload);
        EXPECT_EQ(o.value("missed").toBool(), o.value("type").toString() == "end") << m.payload;
        EXPECT_FALSE(o.value("answered").toBool()) << m.payload;
    }
    // The same call in the log, in the window's words.
    EXPECT_TRUE(
        board.waitForLog("(Porta 1) - Número Identificado: " + callerId.value("number").toString().toStdString()))
        << board.log();
    EXPECT_EQ(subscriber.last("bina/mesa/status"), "online");
    EXPECT_EQ(json(subscriber.last("bina/mesa/port/1/state")).value("monitored").toBool(), true);

    EXPECT_EQ(board.stop(), 0);
    EXPECT_TRUE(subscriber.waitFor([&](const auto&) { return subscriber.last("bina/mesa/status") == "offline"; }));
    EXPECT_EQ(board.count("Placa finalizada com sucesso"), 1) << board.log();
}

// Killed, the board leaves its will: the broker says offline for it.
TEST_F(BinaBoardTest, KilledBoardShowsOfflineByItsWill)
{
    MqttSubscriber subscriber(watcher(broker, "bina/mesa/status"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    BoardProcess board;
    board.writeSettings("[board]\nports=1\nid=mesa\n[port1]\nsource=none\n" + BoardProcess::mqttSection(broker));
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return subscriber.last("bina/mesa/status") == "online"; }))
        << board.log();
    board.process().signal(SIGKILL);
    EXPECT_TRUE(subscriber.waitFor([&](const auto&) { return subscriber.last("bina/mesa/status") == "offline"; }));
}

// A login the broker refuses, a certificate from another CA and no broker at all are each one
// clear line, not one per attempt; the board runs on regardless.
TEST_F(BinaBoardTest, ConnectionFailuresAreOneLineAndTheBoardRuns)
{
    std::ofstream(broker.dir() + "/wrong") << "errada\n";
    std::filesystem::permissions(broker.dir() + "/wrong",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        const char* name;
        std::string mqtt;
        const char* line;
    } cases[] = {
        {"wrong_password",
         "[mqtt]\nurl=" + broker.url() + "\nusername=" + broker.user() + "\npassword_file=" + broker.dir() + "/wrong\n",
         "login recusado pelo broker"},
        {"wrong_ca",
         "[mqtt]\nurl=" + broker.tlsUrl() + "\nusername=" + broker.user() +
             "\npassword_file=" + broker.passwordFileFor(broker.user()) + "\nca_file=" + broker.otherCaFile() + "\n",
         "falha de TLS"},
        {"unreachable", "[mqtt]\nurl=mqtt://127.0.0.1:" + std::to_string(bina::test::freeLoopbackPort()) + "\n",
         "conexão recusada"},
    };
    std::vector<std::unique_ptr<BoardProcess>> boards;
    for (const auto& c : cases) {
        boards.push_back(std::make_unique<BoardProcess>());
        boards.back()->writeSettings(std::string("[board]\nports=1\n") + c.mqtt);
        ASSERT_TRUE(boards.back()->start(10));
    }
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Its calls go on: rings in the log; the back-off has meanwhile tried again more than once.
        EXPECT_TRUE(boards[i]->waitForLog("(Porta 1) - Ring", 3)) << boards[i]->log();
        EXPECT_TRUE(boards[i]->waitForLog("MQTT: não foi possível conectar")) << boards[i]->log();
        EXPECT_EQ(boards[i]->count(cases[i].line), 1) << boards[i]->log();
        EXPECT_EQ(boards[i]->count("MQTT:"), 1) << boards[i]->log();
        EXPECT_EQ(boards[i]->log().find(broker.password()), std::string::npos);
        EXPECT_EQ(boards[i]->stop(), 0);
    }
}

// Wrong settings: one line and exit 1, before anything runs.
// A new password in the same file is taken at SIGHUP: the board logs in with it.
TEST_F(BinaBoardTest, SighupReadsThePasswordFileAgain)
{
    BoardProcess board;
    const std::string passwordFile = board.dir() + "/senha";
    const auto writePassword = [&](const std::string& password) {
        std::ofstream(passwordFile) << password << "\n";
        std::filesystem::permissions(passwordFile,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    writePassword("errada");
    board.writeSettings("[board]\nports=1\nid=mesa\n[port1]\nsource=none\n[mqtt]\nurl=" + broker.url() +
                        "\nusername=" + broker.user() + "\npassword_file=" + passwordFile + "\n");
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.waitForLog("login recusado pelo broker")) << board.log();
    writePassword(broker.password());
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("MQTT: conectado a")) << board.log();

    // A password file that cannot be read is a reload refused: the board goes on logged in.
    std::filesystem::remove(passwordFile);
    std::filesystem::create_directory(passwordFile);
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("Configurações não recarregadas")) << board.log();
    EXPECT_EQ(board.count("Configurações não recarregadas (a placa segue como estava): O arquivo de senha do "
                          "MQTT não é um arquivo comum"),
              1)
        << board.log();
    MqttSubscriber status(watcher(broker, "bina/mesa/status"));
    ASSERT_TRUE(status.waitSubscribed());
    EXPECT_TRUE(status.waitFor([](const auto& all) { return !all.empty() && all.back().payload == "online"; }))
        << board.log();
    EXPECT_EQ(board.count("reiniciando"), 1) << board.log();
    EXPECT_EQ(board.log().find(broker.password()), std::string::npos);
    EXPECT_EQ(board.stop(), 0);
}

// A broker restarted without persistence has forgotten every retained message: the board
// publishes its status and each port's state again once it is back.
TEST(BinaBoardBroker, PortStatesArePublishedAgainAfterABrokerRestartWithoutPersistence)
{
    MosquittoBroker::Options options;
    options.persistence = false;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.problem().empty()) << broker.problem();
    BoardProcess board;
    board.writeSettings("[board]\nports=2\nid=mesa\n[port1]\nsource=none\n[port2]\nsource=none\n" +
                        BoardProcess::mqttSection(broker));
    ASSERT_TRUE(board.start());
    {
        MqttSubscriber before(watcher(broker, "bina/mesa/#"));
        ASSERT_TRUE(before.waitSubscribed());
        ASSERT_TRUE(before.waitFor([](const auto& all) { return all.size() >= 3; })) << board.log();
    }
    broker.stop();
    ASSERT_TRUE(broker.start()) << broker.problem();
    MqttSubscriber after(watcher(broker, "bina/mesa/#"));
    ASSERT_TRUE(after.waitSubscribed());
    EXPECT_TRUE(after.waitFor([](const auto& all) {
        std::set<std::string> topics;
        for (const auto& m : all)
            topics.insert(m.topic);
        return topics.count("bina/mesa/port/1/state") && topics.count("bina/mesa/port/2/state") &&
               topics.count("bina/mesa/status");
    })) << board.log();
    EXPECT_EQ(json(after.last("bina/mesa/port/2/state")).value("state").toString(), "idle");
    EXPECT_EQ(after.last("bina/mesa/status"), "online");
    EXPECT_EQ(board.stop(), 0);
}

TEST_F(BinaBoardTest, WrongSettingsAreOneLineAndExitOne)
{
    const struct {
        const char* ini;
        const char* line;
    } cases[] = {
        {"[port1]\ntwist1=40\n", "Valor inválido em [port1] twist1=40 (use 0 a 30)"},
        {"[mqtt]\nurl=http://x\n", "Valor inválido em [mqtt] url=http://x"},
        {"[mqtt]\nurl=mqtt://x\nusername=u\npassword_file=/nao/existe\n",
         "Arquivo não encontrado em [mqtt] password_file="},
        {"[board]\nports=0\n", "Valor inválido em [board] ports=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        BoardProcess board;
        board.writeSettings(c.ini);
        const std::string log = exitsOneInOneLine(board);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

// What keeps bina-board from starting: one line, `bina-board não iniciou: <motivo>`, exit 1. A
// settings file named on the command line must exist; the record is its outboxes' source, so one
// that cannot be written stops it too (the window's board runs on with code 8 instead).
TEST_F(BinaBoardTest, StartFaultsAreOneLineAndExitOne)
{
    const struct {
        const char* name;
        bool writeSettings;
        const char* line;
    } cases[] = {
        {"settings file missing", false, "bina-board não iniciou: Arquivo de configurações não encontrado: "},
        {"record not writable", true, "bina-board não iniciou: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardProcess board;
        // A file where the record's folder should be: not even root can create the record there.
        std::ofstream(board.dir() + "/ocupado") << "x";
        if (c.writeSettings)
            board.writeSettings("[board]\nports=1\n[record]\ndatabase=" + board.dir() + "/ocupado/calls.sqlite\n");
        const std::string log = exitsOneInOneLine(board);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("sem gravar"), std::string::npos) << log;
    }
}

// One board per record: a second bina-board on the same file is refused in one line, exit 1,
// while the first runs on; bina-history-like readers and writers are not kept out.
TEST_F(BinaBoardTest, SecondBoardOnTheSameRecordIsRefusedInOneLine)
{
    BoardProcess first;
    first.writeSettings("[board]\nports=1\n[port1]\nsource=none\n");
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForLog("Placa inicializada com sucesso")) << first.log();

    BoardProcess second;
    second.writeSettings("[board]\nports=1\n[port1]\nsource=none\n[record]\ndatabase=" + first.recordPath() + "\n");
    const std::string log = exitsOneInOneLine(second);
    EXPECT_NE(log.find("bina-board não iniciou: Registro de chamadas em uso por outro programa: " + first.recordPath()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("janela, processo " + std::to_string(first.process().pid()) +
                       "); use outro arquivo em [record] database= ou none\n"),
              std::string::npos)
        << log;

    QString error;
    auto reader = bina::record::CallRecord::open(QString::fromStdString(first.recordPath()), &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_TRUE(reader->setContact(QStringLiteral("1133224455"), QStringLiteral("Ana"), &error)) << error.toStdString();
    EXPECT_EQ(first.stop(), 0) << first.log();
}

// bina-board takes its signals before anything else: a SIGHUP already waiting when it starts
// (sent while its parent held it blocked) is a reload, not its end, and SIGTERM still ends it.
TEST_F(BinaBoardTest, SighupBeforeTheStartIsAReload)
{
    BoardProcess board;
    board.writeSettings("[board]\nports=1\n[record]\ndatabase=none\n");
    sigset_t hup, previous;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &hup, &previous), 0);
    const bool started = board.start();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(started);
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("Configurações recarregadas")) << board.log();
    EXPECT_TRUE(board.process().running());
    EXPECT_EQ(board.stop(), 0);
}

// SIGHUP with one port's detection changed sets that port again and leaves the others running;
// a file that has gone wrong is reported and changes nothing; a new port count restarts the board.
TEST_F(BinaBoardTest, SighupSetsOnlyTheChangedPortAgain)
{
    BoardProcess board;
    board.writeSettings("[board]\nports=2\n[record]\ndatabase=none\n");
    ASSERT_TRUE(board.start(10));
    ASSERT_TRUE(board.waitForLog("(Porta 2) - Ring")) << board.log();
    board.writeSettings("[board]\nports=2\n[record]\ndatabase=none\n[port2]\nmonitor=false\n");
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("portas reaplicadas: 2")) << board.log();
    const std::string before = board.log();
    const int port1 = board.count("(Porta 1) - ");
    // Port 1 goes on with its calls; port 2 says nothing more.
    ASSERT_TRUE(board.waitForLog("(Porta 1) - ", port1 + 4)) << board.log();
    const std::string after = board.log().substr(before.size());
    EXPECT_EQ(after.find("(Porta 2)"), std::string::npos) << after;
    EXPECT_EQ(board.count("reiniciando"), 0);

    // Back on: the reload compares with what it applied last, not with the file at the start.
    board.writeSettings("[board]\nports=2\n[record]\ndatabase=none\n");
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("portas reaplicadas: 2", 2)) << board.log();
    const std::size_t backOn = board.log().size();
    ASSERT_TRUE(waitUntil([&] { return board.log().find("(Porta 2) - ", backOn) != std::string::npos; }, 30000ms))
        << board.log();

    board.writeSettings("[board]\nports=2\n[port1]\ntwist1=99\n");
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("Configurações não recarregadas")) << board.log();
    EXPECT_TRUE(board.process().running());

    board.writeSettings("[board]\nports=3\n[record]\ndatabase=none\n");
    board.process().signal(SIGHUP);
    ASSERT_TRUE(board.waitForLog("Placa inicializada com sucesso: 3 portas")) << board.log();
    EXPECT_EQ(board.stop(), 0);
}

// The start line counts its ports and monitored ports in the right number.
TEST_F(BinaBoardTest, StartLineSaysOnePortInTheSingular)
{
    const struct {
        const char* settings;
        const char* line;
    } cases[] = {
        {"[board]\nports=1\n", "Placa inicializada com sucesso: 1 porta, 1 monitorada\n"},
        {"[board]\nports=2\n[port1]\nmonitor=false\n", "Placa inicializada com sucesso: 2 portas, 1 monitorada\n"},
        {"[board]\nports=2\n[port1]\nmonitor=false\n[port2]\nmonitor=false\n",
         "Placa inicializada com sucesso: 2 portas, 0 monitoradas\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        BoardProcess board;
        board.writeSettings(std::string(c.settings) + "[record]\ndatabase=none\n");
        ASSERT_TRUE(board.start(1));
        ASSERT_TRUE(board.waitForLog("Placa inicializada com sucesso")) << board.log();
        EXPECT_NE(board.log().find(c.line), std::string::npos) << board.log();
        EXPECT_EQ(board.stop(), 0);
    }
}

// 64 busy ports; the broker stopped and started again mid-stream, and bina-board killed and
// started again: what the subscriber holds in the end is every event of the record, each port's
// in id order.
TEST_F(BinaBoardTest, NoEventIsLostWhenTheBrokerAndTheBoardGoDown)
{
    MqttSubscriber subscriber(watcher(broker, "bina/carga/port/+/event", "carga-watcher"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    BoardProcess board;
    board.writeSettings("[board]\nports=64\nid=carga\n" + BoardProcess::mqttSection(broker));
    const auto eventsSeen = [&] {
        const auto all = subscriber.messages();
        return std::count_if(all.begin(), all.end(), isEvent);
    };
    ASSERT_TRUE(board.start(8));
    ASSERT_TRUE(waitUntil([&] { return eventsSeen() > 100; }, 60000ms)) << board.log();
    broker.stop();
    ASSERT_TRUE(board.waitForLog("MQTT: conexão com")) << board.log();
    // Calls go on into the record while the broker is away.
    const int rings = board.count("- Ring");
    ASSERT_TRUE(board.waitForLog("- Ring", rings + 50)) << board.log();
    ASSERT_TRUE(broker.start()) << broker.problem();
    const auto seen = eventsSeen();
    ASSERT_TRUE(waitUntil([&] { return eventsSeen() > seen + 100; }, 60000ms)) << board.log();
    board.process().signal(SIGKILL);
    board.process().wait(10000ms);
    ASSERT_TRUE(board.start(8));
    const auto seenAgain = eventsSeen();
    ASSERT_TRUE(waitUntil([&] { return eventsSeen() > seenAgain + 100; }, 60000ms)) << board.log();
    ASSERT_EQ(board.stop(), 0) << board.log();

    QString error;
    const auto record = bina::record::CallRecord::open(QString::fromStdString(board.recordPath()), &error);
    ASSERT_TRUE(record) << error.toStdString();
    // A clean stop leaves unsent events in the record for the next start; one more start on
    // silent lines sends the rest.
    std::string silent = "[board]\nports=64\nid=carga\n" + BoardProcess::mqttSection(broker);
    for (int port = 1; port <= 64; ++port)
        silent += "[port" + std::to_string(port) + "]\nsource=none\n";
    board.writeSettings(silent);
    const int connections = board.count("MQTT: conectado");
    ASSERT_TRUE(board.start(8));
    ASSERT_TRUE(board.waitForLog("MQTT: conectado", connections + 1)) << board.log();
    ASSERT_TRUE(waitUntil([&] { return record->cursor(QStringLiteral("mqtt")) == record->lastEventId(); }, 60000ms))
        << board.log();
    ASSERT_EQ(board.stop(), 0) << board.log();
    const std::int64_t last = record->lastEventId();
    const std::vector<bina::record::EventRow> rows = record->eventsAfter(0, 1000000);
    ASSERT_EQ(record->cursor(QStringLiteral("mqtt")), last);
    ASSERT_TRUE(subscriber.waitFor(
        [&](const auto& all) {
            std::set<std::int64_t> ids;
            for (const auto& m : all)
                if (isEvent(m))
                    ids.insert(json(m.payload).value("id").toInteger());
            return std::int64_t(ids.size()) >= std::int64_t(rows.size());
        },
        30000ms));

    std::map<int, std::vector<std::int64_t>> firstSeen;  // per port, in arrival order
    std::set<std::int64_t> held;
    for (const auto& m : subscriber.messages()) {
        if (!isEvent(m))
            continue;
        const QJsonObject o = json(m.payload);
        const std::int64_t id = o.value("id").toInteger();
        if (held.insert(id).second)
            firstSeen[o.value("port").toInt()].push_back(id);
    }
    std::set<int> ports;
    for (const auto& row : rows) {
        EXPECT_TRUE(held.count(row.id)) << "event " << row.id << " of port " << row.port << " never arrived";
        ports.insert(row.port);
    }
    EXPECT_EQ(ports.size(), 64u);
    for (const auto& [port, ids] : firstSeen)
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "port " << port;
    EXPECT_EQ(held.size(), rows.size());
    const auto all = subscriber.messages();
    std::cout << rows.size() << " events recorded, " << held.size() << " held by the subscriber, "
              << std::count_if(all.begin(), all.end(), isEvent) - std::ptrdiff_t(held.size()) << " repeats\n";
}

}  // namespace

namespace {

// A port that hangs up on blocked calls: bina-board says which call and which rule, in the log's
// words, and the window's own lines for the call are as ever.
TEST(BinaBoardBlocking, TheLogSaysWhichCallWasBlockedByWhichRule)
{
    BoardProcess board;
    board.writeSettings("[board]\nports=1\n[port1]\nblock=hangup\n");
    {
        QString error;
        auto record = bina::record::CallRecord::open(QString::fromStdString(board.recordPath()), &error);
        ASSERT_TRUE(record) << error.toStdString();
        const auto rule =
            bina::record::makeRule(bina::record::RuleList::Block, QStringLiteral("21*"), {}, {}, {}, {}, &error);
        ASSERT_TRUE(rule && record->addRule(*rule));
    }
    ASSERT_TRUE(board.start(20));
    // Port 1's second simulated caller is 21987654321.
    EXPECT_TRUE(board.waitForLog("(Porta 1) - Chamada bloqueada: 21987654321 (regra 21*)")) << board.log();
    EXPECT_EQ(board.count("(Porta 1) - Número Identificado: 21987654321"), 1) << board.log();
    EXPECT_EQ(board.count("Chamada bloqueada"), 1) << board.log();
    EXPECT_EQ(board.stop(), 0);
}

// Blocking switched on in the settings file reaches the running board at SIGHUP.
TEST(BinaBoardBlocking, BlockingTurnedOnInTheFileHoldsAfterSighup)
{
    BoardProcess board;
    board.writeSettings("[board]\nports=1\n");
    {
        QString error;
        auto record = bina::record::CallRecord::open(QString::fromStdString(board.recordPath()), &error);
        ASSERT_TRUE(record) << error.toStdString();
        const auto rule = bina::record::makeRule(bina::record::RuleList::Block, QStringLiteral("21*"), {}, {}, {}, {},
                                                 &error);
        ASSERT_TRUE(rule && record->addRule(*rule));
    }
    ASSERT_TRUE(board.start(20));
    ASSERT_TRUE(board.waitForLog("(Porta 1) - Número Identificado: 21987654321")) << board.log();
    EXPECT_EQ(board.count("Chamada bloqueada"), 0) << board.log();
    board.writeSettings("[board]\nports=1\n[port1]\nblock=hangup\n");
    board.process().signal(SIGHUP);
    EXPECT_TRUE(board.waitForLog("(Porta 1) - Chamada bloqueada: 21987654321 (regra 21*)")) << board.log();
    EXPECT_EQ(board.stop(), 0);
}

}  // namespace
