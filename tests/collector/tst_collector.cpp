// bina-collector with everything real: a private PostgreSQL, a private mosquitto and two
// bina-boards on simulated lines. What a board's record holds must reach the central database,
// each event once, whatever goes away in between.
#include "board_process.h"
#include "child_process.h"
#include "gateway_socket.h"
#include "mosquitto_broker.h"
#include "mqtt_subscriber.h"
#include "postgres_server.h"

#include "collector/central_book.h"
#include "record/call_record.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mosquitto.h>
#include <signal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

using namespace bina::test;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kBoards = {"loja1", "loja2"};

// bina-collector run by the test, with its settings file and log in a folder of its own.
class CollectorProcess {
public:
    CollectorProcess(const PostgresServer& database, const MosquittoBroker& broker,
                     const std::string& clientId = "bina-collector-teste", const std::string& extra = "")
    {
        std::ofstream(settingsPath()) << "[collector]\ndatabase=" << database.url()
                                      << "\ndatabase_password_file=" << database.passwordFile()
                                      << "\norganisation=rede\n" << extra
                                      << BoardProcess::mqttSection(broker, "client_id=" + clientId + "\n");
    }
    bool start() { return process_.start({BINA_COLLECTOR, "--settings", settingsPath()}, dir() + "/collector.log"); }
    void kill()
    {
        process_.signal(SIGKILL);
        process_.wait(10000ms);
    }
    int stop()
    {
        process_.signal(SIGTERM);
        int code = -1;
        return process_.wait(20000ms, &code) ? code : -1;
    }
    std::string log() const { return readFile(dir() + "/collector.log"); }
    bool running() { return process_.running(); }

private:
    std::string dir() const { return dir_.path().toStdString(); }
    std::string settingsPath() const { return dir() + "/collector.ini"; }
    QTemporaryDir dir_;
    ChildProcess process_;
};

// The test's own look into the central database, apart from the collector's code.
class Central {
public:
    explicit Central(const PostgresServer& database)
        : info_(database.url() + "&password=" + readFile(database.passwordFile()).substr(0, 23))
    {}
    ~Central() { PQfinish(pg_); }

    // The connection, made again when it went.
    PGconn* connection()
    {
        if (!pg_ || PQstatus(pg_) != CONNECTION_OK) {
            PQfinish(pg_);
            pg_ = PQconnectdb(info_.c_str());
        }
        return pg_;
    }
    // The first column of `sql`'s rows; empty when the database cannot answer (yet).
    std::vector<std::string> column(const std::string& sql)
    {
        connection();
        std::vector<std::string> out;
        PGresult* r = PQexec(pg_, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i)
                out.emplace_back(PQgetvalue(r, i, 0));
        PQclear(r);
        return out;
    }
    std::set<std::int64_t> ids(const std::string& board)
    {
        std::set<std::int64_t> out;
        for (const std::string& v : column("SELECT id FROM events WHERE board = '" + board + "' AND origin = 'port'"))
            out.insert(std::stoll(v));
        return out;
    }
    long number(const std::string& sql)
    {
        const auto values = column(sql);
        return values.empty() ? -1 : std::stol(values.front());
    }

private:
    std::string info_;
    PGconn* pg_ = nullptr;
};

std::set<std::int64_t> recordIds(const BoardProcess& board, std::int64_t upTo = INT64_MAX)
{
    QString error;
    const auto record = bina::record::CallRecord::open(QString::fromStdString(board.recordPath()), &error);
    std::set<std::int64_t> out;
    if (!record)
        return out;
    for (const auto& row : record->eventsAfter(0, 1000000, &error))
        if (row.id <= upTo)
            out.insert(row.id);
    return out;
}

MqttSubscriber::Options watching(const MosquittoBroker& broker)
{
    MqttSubscriber::Options options;
    options.port = broker.port();
    options.user = broker.user();
    options.password = broker.password();
    options.topics = {"bina/+/port/+/event"};
    return options;
}

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(database.problem(), "");
        ASSERT_EQ(broker.problem(), "");
        for (const std::string& id : kBoards) {
            boards.push_back(std::make_unique<BoardProcess>());
            boards.back()->writeSettings("[board]\nports=8\nid=" + id + "\n" + BoardProcess::mqttSection(broker));
        }
    }
    void startBoards()
    {
        for (auto& board : boards)
            ASSERT_TRUE(board->start(20));
    }
    // Every board has at least `least` events in the central database.
    bool stored(long least, std::chrono::milliseconds limit = 60000ms)
    {
        return waitUntil(
            [&] {
                for (const std::string& id : kBoards)
                    if (central.number("SELECT count(*) FROM events WHERE board = '" + id + "'") < least)
                        return false;
                return true;
            },
            limit);
    }
    // The newest event id of each board the broker handed to a plain subscriber.
    std::map<std::string, std::int64_t> newestPublished()
    {
        std::map<std::string, std::int64_t> out;
        for (const auto& m : watcher.messages()) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
            auto& newest = out[o.value("board").toString().toStdString()];
            newest = std::max<std::int64_t>(newest, o.value("id").toInteger());
        }
        return out;
    }
    // Every event of each board's record reaches the database, at least up to `through`: caught
    // up while the boards still make calls, then once more with the boards started again on
    // silent lines, so they answer read-backs but make no new events, and the whole record must
    // be there.
    void expectEveryEventStored(const std::map<std::string, std::int64_t>& through)
    {
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const std::string& id = kBoards[i];
            EXPECT_TRUE(waitUntil([&] {
                const auto ids = central.ids(id);
                return !ids.empty() && *ids.rbegin() >= through.at(id);
            }, 90000ms)) << id << "\n" << collector->log();
        }
        for (std::size_t i = 0; i < boards.size(); ++i) {
            EXPECT_EQ(boards[i]->stop(), 0) << boards[i]->log();
            std::string silent = "[board]\nports=8\nid=" + kBoards[i] + "\n" + BoardProcess::mqttSection(broker);
            for (int port = 1; port <= 8; ++port)
                silent += "[port" + std::to_string(port) + "]\nsource=none\n";
            boards[i]->writeSettings(silent);
            ASSERT_TRUE(boards[i]->start());
        }
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const std::string& id = kBoards[i];
            const std::set<std::int64_t> record = recordIds(*boards[i]);
            std::set<std::int64_t> ids;
            EXPECT_TRUE(waitUntil([&] {
                ids = central.ids(id);
                return ids == record;
            }, 90000ms));
            std::vector<std::int64_t> missing;
            std::set_difference(record.begin(), record.end(), ids.begin(), ids.end(), std::back_inserter(missing));
            EXPECT_TRUE(missing.empty()) << id << ": " << missing.size() << " missing, first " << missing.front()
                                         << "\n" << collector->log();
            EXPECT_EQ(ids, record) << id;
            // Each call once, with the events that made it.
            EXPECT_EQ(central.number("SELECT count(*) FROM calls WHERE board = '" + id + "'"),
                      central.number("SELECT count(DISTINCT call_id) FROM events WHERE call_id > 0 AND board = '" +
                                     id + "'"));
        }
    }

    PostgresServer database;
    MosquittoBroker broker;
    Central central{database};
    MqttSubscriber watcher{watching(broker)};
    std::vector<std::unique_ptr<BoardProcess>> boards;
    std::unique_ptr<CollectorProcess> collector = std::make_unique<CollectorProcess>(database, broker);
};

// Two boards' calls land in the central database, every event once; a repeated delivery (the
// same payload published again) changes nothing; a clean stop exits 0.
TEST_F(CollectorTest, TwoBoardsLandOnceEachEvenWhenDeliveredTwice)
{
    ASSERT_TRUE(watcher.waitSubscribed());
    ASSERT_TRUE(collector->start());
    startBoards();
    ASSERT_TRUE(stored(30)) << collector->log() << boards[0]->log();

    // A delivery again of what is stored already, published by hand as the broker would resend
    // it: a ring of a call that has ended, so nothing else changes that call meanwhile.
    ASSERT_TRUE(waitUntil([&] {
        return central.number("SELECT count(*) FROM events WHERE board = 'loja1' AND type = 'end'") > 0;
    })) << collector->log();
    const auto sample = central.column(
        "SELECT payload::text FROM events WHERE board = 'loja1' AND type = 'ring' AND call_id IN "
        "(SELECT call_id FROM events WHERE board = 'loja1' AND type = 'end') ORDER BY id LIMIT 1");
    ASSERT_EQ(sample.size(), 1u);
    const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(sample.front())).object();
    const std::string where = "board = 'loja1' AND call_id = " + std::to_string(event.value("call").toInteger());
    const std::string callBefore = central.column("SELECT c::text FROM calls c WHERE " + where).at(0);
    const std::string eventsBefore = central.column("SELECT string_agg(e::text, ';' ORDER BY id) FROM events e WHERE " + where).at(0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(runProgram({"mosquitto_pub", "-p", std::to_string(broker.port()), "-u", broker.user(), "-P",
                                broker.password(), "-q", "1", "-V", "mqttv5", "-t", "bina/loja1/port/1/event", "-m",
                                sample.front()}));
    // A stranger's payload on an event topic, after them: refused with a line, stored nowhere.
    ASSERT_TRUE(runProgram({"mosquitto_pub", "-p", std::to_string(broker.port()), "-u", broker.user(), "-P",
                            broker.password(), "-q", "1", "-t", "bina/loja1/port/1/event", "-m", "{\"id\":\"x\"}"}));
    EXPECT_TRUE(waitUntil([&] { return collector->log().find("Evento recusado de loja1") != std::string::npos; }))
        << collector->log();
    std::this_thread::sleep_for(300ms);  // the repeats' commit, had they made one
    EXPECT_EQ(central.column("SELECT c::text FROM calls c WHERE " + where).at(0), callBefore);
    EXPECT_EQ(central.column("SELECT string_agg(e::text, ';' ORDER BY id) FROM events e WHERE " + where).at(0),
              eventsBefore);

    expectEveryEventStored(newestPublished());
    EXPECT_EQ(collector->stop(), 0) << collector->log();
    EXPECT_EQ(central.number("SELECT version FROM collector_schema"), 6);
    // The password never reaches the log.
    EXPECT_EQ(collector->log().find(readFile(database.passwordFile()).substr(0, 23)), std::string::npos);
}

// The database goes away while events come in, and comes back: with the collector running it
// all, or killed (SIGKILL) holding events it had taken from the broker but not stored, and
// started again. Nothing is lost: what it held is read back from each board's own record.
TEST_F(CollectorTest, NothingIsLostWhenTheDatabaseGoesAwayOrTheCollectorIsKilled)
{
    for (const bool killCollector : {false, true}) {
        SCOPED_TRACE(killCollector ? "collector killed while the database is away" : "database away, then back");
        ASSERT_TRUE(watcher.waitSubscribed());
        if (!collector->running()) {
            ASSERT_TRUE(collector->start());
        }
        if (!boards.front()->process().running()) {
            startBoards();
        }
        ASSERT_TRUE(stored(central.number("SELECT count(*) / 2 FROM events") + 20)) << collector->log();

        database.stop();
        EXPECT_TRUE(waitUntil([&] {
            return collector->log().find("Banco de dados central indisponível") != std::string::npos;
        })) << collector->log();
        // Events reach the collector while it cannot store them.
        const std::size_t seen = watcher.messages().size();
        ASSERT_TRUE(waitUntil([&] { return watcher.messages().size() > seen + 40; }, 60000ms));
        if (killCollector)
            collector->kill();
        const auto through = newestPublished();
        ASSERT_TRUE(database.start()) << database.problem();
        if (killCollector) {
            collector = std::make_unique<CollectorProcess>(database, broker);
            ASSERT_TRUE(collector->start());
        } else {
            EXPECT_TRUE(waitUntil([&] {
                return collector->log().find("Banco de dados central de volta") != std::string::npos;
            })) << collector->log();
        }
        if (killCollector) {
            expectEveryEventStored(through);
        } else {
            for (std::size_t i = 0; i < boards.size(); ++i) {
                EXPECT_TRUE(waitUntil([&] {
                    const auto ids = central.ids(kBoards[i]);
                    return !ids.empty() && *ids.rbegin() >= through.at(kBoards[i]) &&
                           ids == recordIds(*boards[i], *ids.rbegin());
                }, 90000ms)) << kBoards[i] << "\n" << collector->log();
            }
        }
    }
}

// Two collectors share the subscription; one is killed mid-run: the other stores everything,
// what the broker had handed to the dead one included, each event once.
TEST_F(CollectorTest, TwoCollectorsShareTheEventsAndOneKilledLosesNothing)
{
    ASSERT_TRUE(watcher.waitSubscribed());
    CollectorProcess other(database, broker, "bina-collector-outro");
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(other.start());
    startBoards();
    ASSERT_TRUE(stored(30)) << collector->log() << other.log();
    // The second to start finds the schema made: nothing about it in its log.
    EXPECT_EQ(collector->log().find("NOTICE"), std::string::npos) << collector->log();
    EXPECT_EQ(other.log().find("NOTICE"), std::string::npos) << other.log();
    other.kill();
    const std::size_t seen = watcher.messages().size();
    ASSERT_TRUE(waitUntil([&] { return watcher.messages().size() > seen + 40; }, 60000ms));
    expectEveryEventStored(newestPublished());
}

std::string gatewayCall(const std::string& line, const char* end)
{
    const std::string fields = "CALLIN...LINE" + line + "...NMBR1133224455...NAMEANA LIMA+++\r\n";
    return "CALL: ###DATE12251530..." + fields + "CALLINFO: ###" + end +
           "...DATE12251530...SCALL12/25/2026 15:30:00...ECALL12/25/2026 15:30:20..." + fields;
}

// A call another NCID gateway sent a board lands centrally on its line: live, and read back from
// the board's record when the broker lost it (killed without persistence while the collector was
// away). Line events share the board's ids with its ports': each once, the board's mark over both.
TEST(CollectorLines, AGatewaysCallOnABoardLandsCentrallyWithItsLineLiveAndReadBack)
{
    PostgresServer database;
    ASSERT_EQ(database.problem(), "");
    MosquittoBroker::Options volatileBroker;
    volatileBroker.persistence = false;
    MosquittoBroker broker(volatileBroker);
    ASSERT_EQ(broker.problem(), "");
    Central central(database);
    MqttSubscriber::Options watch = watching(broker);
    watch.topics = {"bina/+/line/+/event"};
    MqttSubscriber watcher(watch);
    ASSERT_TRUE(watcher.waitSubscribed());
    const int ncidPort = freeLoopbackPort();
    BoardProcess board;
    board.writeSettings("[board]\nports=1\nid=loja1\n[port1]\nsource=none\n[ncid]\nlisten=" +
                        std::to_string(ncidPort) + "\n" + BoardProcess::mqttSection(broker));
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.waitForLog("NCID: servidor escutando")) << board.log();
    auto collector = std::make_unique<CollectorProcess>(database, broker);
    ASSERT_TRUE(collector->start());
    // The collector hears the line topics before the board publishes (a probe of another board,
    // sent again until it is stored).
    ASSERT_TRUE(waitUntil([&] {
        runProgram({"mosquitto_pub", "-p", std::to_string(broker.port()), "-u", broker.user(), "-P", broker.password(),
                    "-q", "1", "-t", "bina/sonda/line/x/event", "-m", R"({"id":1,"type":"ring","line":"x"})"});
        return central.number("SELECT count(*) FROM events WHERE board = 'sonda'") == 1;
    })) << collector->log();
    GatewaySocket gateway(ncidPort);

    // Empty until the collector has made the tables.
    const auto lineEvents = [&](const std::string& line) {
        const auto v = central.column("SELECT string_agg(type || '/' || origin || '/' || port, ' ' ORDER BY id) FROM"
                                      " events WHERE board = 'loja1' AND line = '" + line + "'");
        return v.empty() ? std::string() : v.front();
    };
    ASSERT_TRUE(gateway.send(gatewayCall("SIP-1", "BYE")));
    EXPECT_TRUE(waitUntil([&] { return lineEvents("SIP-1") == "callerid/line/0 answer/line/0 end/line/0"; }))
        << lineEvents("SIP-1") << "\n" << collector->log() << board.log();

    // Published while the collector is away; the broker then loses it.
    collector->kill();
    const std::size_t published = watcher.messages().size();
    ASSERT_TRUE(gateway.send(gatewayCall("SIP-2", "CANCEL")));
    ASSERT_TRUE(waitUntil([&] { return watcher.messages().size() == published + 3; })) << board.log();
    broker.kill();
    ASSERT_TRUE(broker.start());
    collector = std::make_unique<CollectorProcess>(database, broker);
    ASSERT_TRUE(collector->start());
    EXPECT_TRUE(waitUntil([&] { return lineEvents("SIP-2") == "callerid/line/0 end/line/0 missed/line/0"; }, 60000ms))
        << lineEvents("SIP-2") << "\n" << collector->log();

    EXPECT_EQ(central.column("SELECT string_agg(line || ':' || origin || ':' || answered || ':' || missed || ':' ||"
                             " name, ' ' ORDER BY line) FROM calls WHERE board = 'loja1'").at(0),
              "SIP-1:line:true:false:ANA LIMA SIP-2:line:false:true:ANA LIMA");
    std::set<std::int64_t> stored;
    for (const std::string& id : central.column("SELECT id FROM events WHERE board = 'loja1'"))
        stored.insert(std::stoll(id));
    EXPECT_EQ(stored, recordIds(board));
    EXPECT_EQ(central.number("SELECT count(*) FROM events WHERE board = 'loja1'"), long(stored.size()));
    EXPECT_TRUE(waitUntil([&] {
        return central.number("SELECT complete_through FROM boards WHERE board = 'loja1'") == *stored.rbegin();
    })) << collector->log();
    EXPECT_EQ(collector->stop(), 0) << collector->log();
}

// The database going away while no event comes in is noticed all the same (the collector listens
// on its connection for central changes), and once it is back a central change goes out.
TEST_F(CollectorTest, TheDatabaseGoingAwayWhileIdleIsNoticedAndCentralChangesGoOutAfter)
{
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(waitUntil([&] { return collector->log().find("0 contatos e 0 regras") != std::string::npos; }))
        << collector->log();
    database.stop();
    EXPECT_TRUE(waitUntil([&] {
        return collector->log().find("Banco de dados central indisponível") != std::string::npos;
    })) << collector->log();
    ASSERT_TRUE(database.start()) << database.problem();
    EXPECT_TRUE(waitUntil([&] { return collector->log().find("Banco de dados central de volta") != std::string::npos; }))
        << collector->log();
    QString error;
    const auto rule = bina::record::makeRule(bina::record::RuleList::Block, "0303*", {}, {}, {}, {}, &error);
    ASSERT_TRUE(rule && bina::collector::CentralBook(central.connection(), "rede").addRule(*rule, &error))
        << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return collector->log().find("0 contatos e 1 regra") != std::string::npos; }))
        << collector->log();
}

// The organisation's contacts and rules, written centrally, reach a board on the central topics
// (several pages each): a block rule hangs up the board's next call from that number, central
// contacts name calls after the board's own, a broken page changes nothing, pages a smaller set
// no longer has are cleared, and a board started again with the broker away still blocks.
TEST_F(CollectorTest, CentralRulesAndContactsReachTheBoardAndHoldWithTheBrokerAway)
{
    BoardProcess& board = *boards.front();
    board.writeSettings("[board]\nports=1\nid=loja1\n[port1]\nblock=hangup\n" +
                        BoardProcess::mqttSection(broker, "central_topic=bina/central\n"));
    {
        QString error;
        auto record = bina::record::CallRecord::open(QString::fromStdString(board.recordPath()), &error);
        ASSERT_TRUE(record) << error.toStdString();
        ASSERT_TRUE(record->setContact("(48) 3222-1100", "Ana da loja"));
    }
    collector = std::make_unique<CollectorProcess>(database, broker, "bina-collector-teste",
                                                   "central_page_bytes=1024\n");
    ASSERT_TRUE(collector->start());
    ASSERT_TRUE(board.start(20));
    ASSERT_TRUE(board.waitForLog("a cópia guardada tem 0 contatos e 0 regras")) << board.log();
    ASSERT_TRUE(board.waitForLog("Número Identificado: 21987654321")) << board.log();

    ASSERT_TRUE(waitUntil([&] { return central.number("SELECT version FROM collector_schema") > 0; }));
    bina::collector::CentralBook book(central.connection(), "rede");
    QString error;
    for (int i = 10; i < 50; ++i)
        ASSERT_TRUE(book.setContact(QStringLiteral("(31) 3000-00%1").arg(i), QStringLiteral("Contato %1").arg(i), &error))
            << error.toStdString();
    ASSERT_TRUE(book.setContact("(11) 3322-4455", "Maria da central", &error));
    ASSERT_TRUE(book.setContact("(48) 3222-1100", "Ana da central", &error));
    const auto rule = bina::record::makeRule(bina::record::RuleList::Block, "(21) 98765-4321", "golpe", {}, {}, {}, &error);
    ASSERT_TRUE(rule && book.addRule(*rule, &error)) << error.toStdString();

    ASSERT_TRUE(board.waitForLog("Contatos e regras da organização atualizados: 42 contatos e 1 regra")) << board.log();
    ASSERT_TRUE(board.waitForLog("Chamada bloqueada: 21987654321 (regra (21) 98765-4321)", 1, 60000ms)) << board.log();
    EXPECT_NE(collector->log().find("publicados em bina/central: 42 contatos e 1 regra em 5 mensagens"), std::string::npos) << collector->log();
    // More than one page of contacts went out, none larger than asked.
    MqttSubscriber pages({"127.0.0.1", broker.port(), broker.user(), broker.password(), "", false, {"bina/central/#"}});
    ASSERT_TRUE(pages.waitSubscribed());
    ASSERT_TRUE(pages.waitFor([](const auto& m) { return m.size() >= 4; }));
    EXPECT_FALSE(pages.last("bina/central/contacts/1").empty());
    for (const auto& m : pages.messages())
        EXPECT_LE(m.payload.size(), 1024u) << m.topic;

    // Central contacts name calls; the board's own contact wins over the organisation's.
    EXPECT_TRUE(waitUntil([&] {
        return central.number("SELECT count(*) FROM events WHERE board = 'loja1' AND e164 = '+551133224455' AND "
                              "contact = 'Maria da central'") > 0 &&
               central.number("SELECT count(*) FROM events WHERE board = 'loja1' AND e164 = '+554832221100' AND "
                              "contact = 'Ana da loja'") > 0;
    }, 60000ms)) << board.log();
    EXPECT_EQ(central.number("SELECT count(*) FROM events WHERE contact = 'Ana da central'"), 0);

    // A broken page is refused with a line and changes nothing: calls from the number are still
    // turned away.
    ASSERT_TRUE(runProgram({"mosquitto_pub", "-p", std::to_string(broker.port()), "-u", broker.user(), "-P",
                            broker.password(), "-q", "1", "-r", "-t", "bina/central/rules/0", "-m", "{\"v\":1,\"page\":0}"}));
    ASSERT_TRUE(board.waitForLog("Mensagem recusada em bina/central/rules/0")) << board.log();
    const int blocked = board.count("Chamada bloqueada: 21987654321");
    ASSERT_TRUE(board.waitForLog("Chamada bloqueada: 21987654321", blocked + 1, 60000ms)) << board.log();

    // A smaller set: the contacts' second page is cleared, and the set mended by the next change.
    for (int i = 10; i < 50; ++i)
        ASSERT_TRUE(book.removeContact(QStringLiteral("(31) 3000-00%1").arg(i), &error));
    ASSERT_TRUE(board.waitForLog("Contatos e regras da organização atualizados: 2 contatos e 1 regra")) << board.log();
    MqttSubscriber after({"127.0.0.1", broker.port(), broker.user(), broker.password(), "", false, {"bina/central/#"}});
    ASSERT_TRUE(after.waitSubscribed());
    ASSERT_TRUE(after.waitFor([](const auto& m) { return m.size() >= 3; }));
    std::this_thread::sleep_for(300ms);  // any retained page left would have come by now
    for (const auto& m : after.messages())
        EXPECT_TRUE(m.topic == "bina/central/index" || m.topic == "bina/central/contacts/0" ||
                    m.topic == "bina/central/rules/0") << m.topic;

    // The board restarted with the broker away works on its stored copy.
    EXPECT_EQ(board.stop(), 0) << board.log();
    broker.stop();
    const int before = board.count("Chamada bloqueada: 21987654321");
    ASSERT_TRUE(board.start(20));
    EXPECT_TRUE(board.waitForLog("a cópia guardada tem 2 contatos e 1 regra")) << board.log();
    EXPECT_TRUE(board.waitForLog("Chamada bloqueada: 21987654321", before + 1, 60000ms)) << board.log();
    EXPECT_EQ(board.stop(), 0) << board.log();
}

// A socket on a port the broker left: counts the connections made to it, closing each at once.
class ClosingListener {
public:
    explicit ClosingListener(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ClosingListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listening() const { return fd_ >= 0; }
    int accepted()
    {
        for (int peer; fd_ >= 0 && (peer = ::accept(fd_, nullptr, nullptr)) >= 0;) {
            ::close(peer);
            ++accepted_;
        }
        return accepted_;
    }

private:
    int fd_ = -1;
    int accepted_ = 0;
};

// The broker away says so once, however often the collector tries again and whatever each try
// meets (nobody listening, a socket that closes at once); back, it says so and is subscribed again.
TEST(CollectorBroker, SaysOnceThatTheBrokerIsAwayAndThatItIsBack)
{
    PostgresServer database;
    ASSERT_EQ(database.problem(), "");
    MosquittoBroker broker;
    ASSERT_EQ(broker.problem(), "");
    Central central(database);
    CollectorProcess collector(database, broker);
    ASSERT_TRUE(collector.start());
    const std::string address = "127.0.0.1:" + std::to_string(broker.port());
    const auto count = [&](const std::string& part) {
        const std::string log = collector.log();
        int n = 0;
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + part.size()))
            ++n;
        return n;
    };
    const std::string connected = "MQTT: conectado a " + address;
    const std::string lost = "MQTT: conexão com " + address + " perdida";
    ASSERT_TRUE(waitUntil([&] { return count(connected) == 1; })) << collector.log();

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return count(lost) == 1; })) << collector.log();
    {
        ClosingListener listener(broker.port());
        ASSERT_TRUE(listener.listening());
        ASSERT_TRUE(waitUntil([&] { return listener.accepted() >= 2; }, 60000ms)) << collector.log();
    }
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitUntil([&] { return count(connected) == 2; }, 60000ms)) << collector.log();
    EXPECT_EQ(count(lost), 1) << collector.log();
    EXPECT_EQ(count("MQTT: não foi possível conectar"), 0) << collector.log();
    // Subscribed again: an event published now is stored.
    EXPECT_TRUE(waitUntil([&] {
        runProgram({"mosquitto_pub", "-p", std::to_string(broker.port()), "-u", broker.user(), "-P", broker.password(),
                    "-q", "1", "-t", "bina/sonda/port/1/event", "-m", R"({"id":1,"type":"ring","port":1})"});
        return central.number("SELECT count(*) FROM events WHERE board = 'sonda'") == 1;
    })) << collector.log();
    EXPECT_EQ(collector.stop(), 0) << collector.log();
}

}  // namespace

namespace {

// Settings that cannot work: one line naming the key, exit 1, before anything connects; a
// password in the database URI is refused and never echoed.
TEST(CollectorSettings, WrongSettingsAreOneLineAndExitOne)
{
    const struct {
        const char* ini;
        const char* line;
    } cases[] = {
        {"[mqtt]\nurl=mqtt://127.0.0.1:1\n", "Falta [collector] database="},
        {"[collector]\ndatabase=postgresql://bina:segredo123@central/bina\n[mqtt]\nurl=mqtt://127.0.0.1:1\n",
         "A senha do banco não vai em [collector] database="},
        {"[collector]\ndatabase=host=central password=segredo123\n[mqtt]\nurl=mqtt://127.0.0.1:1\n",
         "A senha do banco não vai em [collector] database="},
        {"[collector]\ndatabase=postgresql://central/bina\n", "Falta [mqtt] url="},
        {"[collector]\ndatabase=postgresql://central/bina\n[mqtt]\nurl=mqtt://127.0.0.1:1\nprotocol=3.1.1\n",
         "O coletor precisa de MQTT 5"},
        {"[collector]\ndatabase=postgresql://central/bina\ntopic_root=bina/#\n[mqtt]\nurl=mqtt://127.0.0.1:1\n",
         "Valor inválido em [collector] topic_root="},
        {"[collector]\ndatabase=postgresql://central/bina\ngroup=a/b\n[mqtt]\nurl=mqtt://127.0.0.1:1\n",
         "Valor inválido em [collector] group="},
        {"[collector]\ndatabase=postgresql://central/bina\ndatabase_password_file=nao-existe\n[mqtt]\nurl=mqtt://"
         "127.0.0.1:1\n",
         "Não foi possível ler o arquivo de senha do banco ([collector] database_password_file=)"},
        {"[collector]\ndatabase=postgresql://central/bina\ndatabase_password_file=.\n[mqtt]\nurl=mqtt://"
         "127.0.0.1:1\n",
         "O arquivo de senha do banco ([collector] database_password_file=) não é um arquivo comum"},
        {"[collector]\ndatabase=postgresql://central/bina\n[mqtt]\nurl=mqtt://127.0.0.1:1\nclient_id=a/b\n",
         "Valor inválido em [mqtt] client_id="},
        {"[collector]\ndatabase=postgresql://central/bina\ncentral_page_bytes=2000000\n[mqtt]\nurl=mqtt://127.0.0.1:1\n",
         "Valor inválido em [collector] central_page_bytes=: 2000000 (de 1024 a 1040384)"},
        {"[collector]\ndatabase=postgresql://central/bina\ncentral_topic=bina/+\n[mqtt]\nurl=mqtt://127.0.0.1:1\n",
         "Valor inválido em [collector] central_topic="},
        {"[collector]\ndatabase=postgresql://central/bina\n[mqtt]\nurl=mqtt://127.0.0.1:1\n[web]\nlisten=painel\n",
         "Valor inválido em [web] listen="},
        {"[collector]\ndatabase=postgresql://central/bina\n[mqtt]\nurl=mqtt://127.0.0.1:1\n[web]\nlisten=8433\n"
         "cert_file=nao-existe.pem\nkey_file=nao-existe.key\n",
         "Valor inválido em [web] cert_file="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/collector.ini";
        std::ofstream(path) << c.ini;
        ChildProcess collector;
        ASSERT_TRUE(collector.start({BINA_COLLECTOR, "--settings", path}, dir.path().toStdString() + "/log"));
        int code = -1;
        ASSERT_TRUE(collector.wait(20000ms, &code));
        EXPECT_EQ(code, 1);
        const std::string log = readFile(dir.path().toStdString() + "/log");
        EXPECT_NE(log.find(std::string("bina-collector não iniciou: ") + c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("segredo123"), std::string::npos) << log;
    }
}

}  // namespace
