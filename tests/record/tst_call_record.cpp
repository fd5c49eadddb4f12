#include "record/call_record.h"
#include "record/schema.h"
#include "record/sqlite_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace bina::record;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);

class RecordTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("calls.sqlite")); }
    std::unique_ptr<CallRecord> openRecord()
    {
        QString error;
        auto record = CallRecord::open(path(), &error);
        EXPECT_TRUE(record) << error.toStdString();
        return record;
    }
    QTemporaryDir dir_;
};

NewEvent event(const CallHandle& call, const CallRow& state, EventType type, int secondsIn)
{
    return NewEvent{call, state, type, state.startUtc.addSecs(secondsIn)};
}

// A call on port 3: ring, caller ID, ring, answer, hang up, end.
std::vector<NewEvent> answeredCall()
{
    const CallHandle call = CallRecord::newCall();
    CallRow state;
    state.boardId = QStringLiteral("mesa");
    state.port = 3;
    state.startUtc = kStart;
    std::vector<NewEvent> events;
    state.rings = 1;
    events.push_back(event(call, state, EventType::Ring, 0));
    state.number = QStringLiteral("1133224455");
    state.lineName = QStringLiteral("MARIA");
    state.signalling = QStringLiteral("fsk");
    events.push_back(event(call, state, EventType::CallerId, 1));
    state.rings = 2;
    events.push_back(event(call, state, EventType::Ring, 5));
    state.answeredUtc = kStart.addSecs(7);
    events.push_back(event(call, state, EventType::Answer, 7));
    state.hungUpUtc = kStart.addSecs(60);
    events.push_back(event(call, state, EventType::HangUp, 60));
    state.endUtc = kStart.addSecs(60);
    events.push_back(event(call, state, EventType::CallEnd, 60));
    return events;
}

TEST_F(RecordTest, CommittedCallKeepsEveryFieldAndEventsReadBackInOrder)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    // The caller's contact is the record's to find, as it commits the caller ID.
    ASSERT_TRUE(record->setContact(QStringLiteral("11 3322-4455"), QStringLiteral("Maria Souza")));
    std::vector<NewEvent> events = answeredCall();
    // Split over two passes: the second must find the call the first inserted.
    std::vector<NewEvent> second(events.begin() + 2, events.end());
    events.resize(2);
    std::vector<EventRow> committed;
    ASSERT_TRUE(record->append(events, &committed));
    ASSERT_TRUE(record->append(second, &committed));
    ASSERT_EQ(committed.size(), 6u);

    const std::vector<CallRow> calls = record->recentCalls(10);
    ASSERT_EQ(calls.size(), 1u);
    const CallRow& c = calls[0];
    EXPECT_EQ(c.boardId, QStringLiteral("mesa"));
    EXPECT_EQ(c.port, 3);
    EXPECT_EQ(c.startUtc, kStart);
    EXPECT_EQ(c.endUtc, kStart.addSecs(60));
    EXPECT_EQ(c.rings, 2);
    EXPECT_EQ(c.number, QStringLiteral("1133224455"));
    EXPECT_EQ(c.lineName, QStringLiteral("MARIA"));
    EXPECT_EQ(c.contactName, QStringLiteral("Maria Souza"));
    EXPECT_EQ(c.signalling, QStringLiteral("fsk"));
    EXPECT_EQ(c.answeredUtc, kStart.addSecs(7));
    EXPECT_EQ(c.hungUpUtc, kStart.addSecs(60));

    const std::vector<EventRow> read = record->eventsAfter(0, 100);
    ASSERT_EQ(read.size(), 6u);
    const EventType types[] = {EventType::Ring,   EventType::CallerId, EventType::Ring,
                               EventType::Answer, EventType::HangUp,   EventType::CallEnd};
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].id, committed[i].id);
        EXPECT_EQ(read[i].type, types[i]);
        EXPECT_EQ(read[i].callId, c.id);
        EXPECT_EQ(read[i].port, 3);
        EXPECT_EQ(read[i].timeUtc, committed[i].timeUtc);
        EXPECT_EQ(read[i].rings, committed[i].rings);
        EXPECT_EQ(read[i].answered, committed[i].answered);
        // What the call knew at that moment, read back the same as it was delivered.
        EXPECT_EQ(read[i].number, committed[i].number);
        EXPECT_EQ(read[i].contactName, committed[i].contactName);
        // Every event brings its call's start, as delivered and as read back.
        EXPECT_EQ(committed[i].callStartUtc, kStart);
        EXPECT_EQ(read[i].callStartUtc, kStart);
    }
    // The contact from the caller ID on, also in the later append.
    EXPECT_TRUE(committed[0].contactName.isEmpty());
    for (std::size_t i = 1; i < committed.size(); ++i)
        EXPECT_EQ(committed[i].contactName, QStringLiteral("Maria Souza")) << i;
    EXPECT_TRUE(read[0].number.isEmpty());
    EXPECT_EQ(read[2].number, QStringLiteral("1133224455"));
    EXPECT_TRUE(read[5].answered);
    EXPECT_LT(read[0].id, read[5].id);
    EXPECT_EQ(record->eventsAfter(read[3].id, 2).size(), 2u);
    EXPECT_EQ(record->lastEventId(), read[5].id);
}

TEST_F(RecordTest, WalIsCopiedIntoTheFileAndStaysSmallWhileEventsAreWritten)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    // 12,000 events in 2,000 commits: a few thousand pages through the WAL.
    qint64 largestWal = 0;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(record->append(answeredCall()));
        largestWal = std::max(largestWal, QFileInfo(path() + QStringLiteral("-wal")).size());
    }
    record->drain();
    EXPECT_GT(largestWal, 0);
    EXPECT_LT(largestWal, qint64{8} << 20);
    // The pages went on into the database file itself.
    EXPECT_GT(QFileInfo(path()).size(), qint64{1} << 20);
}

TEST_F(RecordTest, WalLeftLargeByAnotherProgramIsEmptiedAtOpen)
{
    openRecord().reset();
    // A program that never checkpoints, still running (the WAL goes with the last connection).
    Connection other(path(), false);
    other.exec("PRAGMA wal_autocheckpoint = 0; CREATE TABLE filler(x); BEGIN");
    for (int i = 0; i < 3000; ++i)
        other.exec("INSERT INTO filler VALUES(randomblob(4000))");
    other.exec("COMMIT");
    const QString wal = path() + QStringLiteral("-wal");
    ASSERT_GT(QFileInfo(wal).size(), qint64{8} << 20);
    ASSERT_TRUE(openRecord());
    EXPECT_EQ(QFileInfo(wal).size(), 0);
}

TEST_F(RecordTest, ListenersSeeRowsOnlyAfterTheyAreCommitted)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    std::vector<std::int64_t> seen;
    std::size_t readableWhenTold = 0;
    Subscription subscription = record->subscribe([&](const std::vector<EventRow>& rows) {
        for (const EventRow& row : rows)
            seen.push_back(row.id);
        // Another connection already sees them: they are on disk.
        CallRecord* again = record.get();
        readableWhenTold = again->eventsAfter(0, 100).size();
    });
    ASSERT_TRUE(record->append(answeredCall()));
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(readableWhenTold, 6u);
    subscription.reset();
    ASSERT_TRUE(record->append(answeredCall()));
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(RecordTest, ConcurrentWritersGetIncreasingIdsAndListenersSeeThemInOrder)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    std::vector<std::int64_t> seen;
    Subscription subscription = record->subscribe([&](const std::vector<EventRow>& rows) {
        for (const EventRow& row : rows)
            seen.push_back(row.id);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                record->append(answeredCall());
        });
    for (std::thread& w : writers)
        w.join();
    ASSERT_EQ(seen.size(), 4u * 25u * 6u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(record->recentCalls(0).size(), 100u);
}

TEST_F(RecordTest, CursorsStartAtZeroAndSurviveReopening)
{
    {
        auto record = openRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->cursor(QStringLiteral("mqtt")), 0);
        EXPECT_TRUE(record->setCursor(QStringLiteral("mqtt"), 41));
        EXPECT_TRUE(record->setCursor(QStringLiteral("mqtt"), 42));
        EXPECT_TRUE(record->setCursor(QStringLiteral("ncid-gateway"), 7));
    }
    auto record = openRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cursor(QStringLiteral("mqtt")), 42);
    EXPECT_EQ(record->cursor(QStringLiteral("ncid-gateway")), 7);
    EXPECT_EQ(record->cursor(QStringLiteral("outro")), 0);
}

TEST_F(RecordTest, ContactsMatchAnySpellingOfTheirNumber)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->setContact(QStringLiteral("(11) 3322-4455"), QStringLiteral("Padaria")));
    for (const char* spelling : {"(11) 3322-4455", "11 3322 4455", "1133224455", "11.3322.4455", " 11-33224455 ",
                                 "01133224455", "+55 11 3322-4455", "0xx11 3322-4455"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(record->contactName(QString::fromLatin1(spelling)), QStringLiteral("Padaria"));
    }
    for (const char* other : {"113322445", "33224455", "2133224455", "", "PRIVADO"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(record->contactName(QString::fromLatin1(other)));
    }
    // The same digits written another way rename the contact rather than adding one.
    ASSERT_TRUE(record->setContact(QStringLiteral("11 3322 4455"), QStringLiteral("Padaria Central")));
    ASSERT_EQ(record->contacts().size(), 1u);
    EXPECT_EQ(record->contactName(QStringLiteral("1133224455")), QStringLiteral("Padaria Central"));
    QString error;
    EXPECT_FALSE(record->setContact(QStringLiteral("sem número"), QStringLiteral("X"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(record->removeContact(QStringLiteral("11-3322-4455")));
    EXPECT_FALSE(record->removeContact(QStringLiteral("1133224455")));
    EXPECT_TRUE(record->contacts().empty());
}

TEST_F(RecordTest, ImportStoresAllContactsOrNone)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->importContacts(
        {{QStringLiteral("1"), QStringLiteral("Um")}, {QStringLiteral("2"), QStringLiteral("Dois")}}));
    QString error;
    EXPECT_FALSE(record->importContacts(
        {{QStringLiteral("3"), QStringLiteral("Três")}, {QStringLiteral("--"), QStringLiteral("X")}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(record->contacts().size(), 2u);
}

TEST_F(RecordTest, FindCallsFiltersByPortNumberAndDates)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    struct Made {
        int port;
        const char* number;
        int daysIn;
    };
    const Made made[] = {{1, "1133224455", 0}, {2, "(11) 3322-4455", 1}, {1, "2199998888", 2}, {3, "", 3}};
    for (const Made& m : made) {
        CallRow state;
        state.boardId = QStringLiteral("b");
        state.port = m.port;
        state.startUtc = kStart.addDays(m.daysIn);
        state.number = QString::fromLatin1(m.number);
        ASSERT_TRUE(record->append({NewEvent{CallRecord::newCall(), state, EventType::CallerId, state.startUtc}}));
    }
    struct Case {
        const char* what;
        CallQuery query;
        std::vector<int> daysNewestFirst;
    };
    CallQuery byNumber;
    byNumber.number = QStringLiteral("11-3322-4455");
    CallQuery byPort;
    byPort.port = 1;
    CallQuery byDates;
    byDates.since = kStart.addDays(1);
    byDates.until = kStart.addDays(3);
    CallQuery limited;
    limited.limit = 2;
    const Case cases[] = {
        {"number", byNumber, {1, 0}}, {"port", byPort, {2, 0}}, {"dates", byDates, {2, 1}}, {"limit", limited, {3, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> days;
        for (const CallRow& row : record->findCalls(c.query))
            days.push_back(static_cast<int>(kStart.daysTo(row.startUtc)));
        EXPECT_EQ(days, c.daysNewestFirst);
    }
    const auto perPort = record->callsPerPort(CallQuery{});
    const std::vector<std::pair<int, std::int64_t>> expected{{1, 2}, {2, 1}, {3, 1}};
    EXPECT_EQ(perPort, expected);
    EXPECT_EQ(record->callsPerDay(CallQuery{}).size(), 4u);
}

TEST_F(RecordTest, HostileTextIsStoredAsPlainText)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    const QString hostile = QStringLiteral("O'Brien\"; DROP TABLE calls; --\r\n") + QChar(0) + QStringLiteral("fim");
    CallRow state;
    state.boardId = hostile;
    state.port = 1;
    state.startUtc = kStart;
    state.number = QStringLiteral("'; DROP TABLE events; --");
    state.lineName = hostile;
    ASSERT_TRUE(record->append({NewEvent{CallRecord::newCall(), state, EventType::CallerId, kStart}}));
    ASSERT_TRUE(record->setContact(QStringLiteral("1'); DROP TABLE contacts; --"), hostile));
    const auto calls = record->recentCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lineName, hostile);
    EXPECT_EQ(calls[0].boardId, hostile);
    EXPECT_EQ(calls[0].number, state.number);
    EXPECT_EQ(record->eventsAfter(0, 1).at(0).lineName, hostile);
    EXPECT_EQ(record->contactName(QStringLiteral("1")), hostile);
}

TEST_F(RecordTest, OlderSchemaIsUpgradedKeepingItsCalls)
{
    {
        Connection old(path(), true);
        upgradeSchema(old, 1);
        old.exec("INSERT INTO calls(board_id, port, start_ms, end_ms, rings, number, digits) VALUES('velha', 2, 1000, "
                 "5000, 3, '555', '555');"
                 "INSERT INTO events(call_id, time_ms, type, rings, number) VALUES(1, 1000, 1, 0, '555');");
        ASSERT_EQ(old.pragmaValue("PRAGMA user_version"), 1);
    }
    auto record = openRecord();
    ASSERT_TRUE(record);
    const auto calls = record->recentCalls(10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].boardId, QStringLiteral("velha"));
    EXPECT_EQ(calls[0].rings, 3);
    EXPECT_TRUE(calls[0].contactName.isEmpty());
    EXPECT_TRUE(record->setContact(QStringLiteral("555"), QStringLiteral("Velho")));
    EXPECT_EQ(record->eventsAfter(0, 10).at(0).number, QStringLiteral("555"));
    record.reset();
    Connection upgraded(path(), false);
    EXPECT_EQ(upgraded.pragmaValue("PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(upgraded.pragmaValue("PRAGMA application_id"), kApplicationId);
}

// A version-5 record takes the step to lines and dialled numbers keeping its calls; a gateway's
// line call then stays out of every port's query, and one made from the line is never missed.
TEST_F(RecordTest, AVersion5RecordUpgradesAndKeepsLineCallsApartFromPorts)
{
    {
        Connection old(path(), true);
        upgradeSchema(old, 5);
        old.exec("INSERT INTO calls(board_id, port, start_ms, end_ms, rings, number, number_key) VALUES('mesa', 2,"
                 " 1000, 5000, 3, '555', '555');"
                 "INSERT INTO events(call_id, time_ms, type, rings, number) VALUES(1, 1000, 1, 0, '555');");
        ASSERT_EQ(old.pragmaValue("PRAGMA user_version"), 5);
    }
    auto record = openRecord();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->recentCalls(10).size(), 1u);
    EXPECT_EQ(record->recentCalls(10)[0].line, QString());
    EXPECT_EQ(record->recentCalls(10)[0].port, 2);
    // Two calls on line SIP-1, both ended unanswered: one to it, one made from it.
    for (const bool outgoing : {false, true}) {
        const CallHandle call = CallRecord::newCall();
        CallRow state;
        state.boardId = QStringLiteral("mesa");
        state.line = QStringLiteral("SIP-1");
        state.outgoing = outgoing;
        state.startUtc = kStart.addSecs(outgoing ? 60 : 0);
        state.number = QStringLiteral("1133224455");
        state.dialled = QStringLiteral("0312345678");
        std::vector<NewEvent> events{event(call, state, EventType::CallerId, 0)};
        state.endUtc = state.startUtc.addSecs(9);
        appendCallEnd(events, event(call, state, EventType::CallEnd, 9));
        ASSERT_TRUE(record->append(events));
    }
    const auto lineCalls = record->findCalls(CallQuery{.since = kStart});
    ASSERT_EQ(lineCalls.size(), 2u);
    for (const CallRow& call : lineCalls) {
        EXPECT_EQ(call.port, 0);
        EXPECT_EQ(call.line, QStringLiteral("SIP-1"));
        EXPECT_EQ(call.dialled, QStringLiteral("0312345678"));
        EXPECT_EQ(call.missed(), !call.outgoing);
    }
    EXPECT_TRUE(lineCalls[0].outgoing);
    const CallQuery port2{.port = 2};
    ASSERT_EQ(record->findCalls(port2).size(), 1u);
    EXPECT_EQ(record->findCalls(port2)[0].number, QStringLiteral("555"));
    const CallQuery missed{.outcome = CallQuery::Outcome::Missed};
    // The old port call and the line's incoming one; the outgoing one is not missed.
    ASSERT_EQ(record->countCalls(missed), 2);
    for (const CallRow& call : record->findCalls(missed))
        EXPECT_FALSE(call.outgoing);
    EXPECT_EQ(record->outcomeCounts({}).missed, 2);
    QStringList events;
    for (const EventRow& row : record->eventsAfter(1, 0))
        events << QStringLiteral("%1:%2:%3:%4").arg(eventTypeName(row.type), row.line, row.dialled).arg(row.port);
    EXPECT_EQ(events.join(u' '), QStringLiteral("callerid:SIP-1:0312345678:0 end:SIP-1:0312345678:0 "
                                                "missed:SIP-1:0312345678:0 callerid:SIP-1:0312345678:0 "
                                                "end:SIP-1:0312345678:0"));
}

// Two programs opening one record at the same moment, on a new path and on a format-1 file in
// the rollback journal: each creates or upgrades it, or finds it done, and both can use it.
TEST_F(RecordTest, TwoOpeningAtOnceBothSucceedOnANewFileAndOnAnOldOne)
{
    for (const bool old : {false, true}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message() << (old ? "format 1" : "new") << " round " << round);
            const QString file = dir_.filePath(QStringLiteral("r%1-%2.sqlite").arg(int(old)).arg(round));
            if (old) {
                Connection v1(file, true);
                v1.exec("PRAGMA journal_mode = DELETE");
                upgradeSchema(v1, 1);
            }
            std::atomic<int> ready{0};
            QString errors[2];
            bool opened[2] = {false, false};
            std::vector<std::thread> openers;
            for (int i = 0; i < 2; ++i) {
                openers.emplace_back([&, i] {
                    ++ready;
                    while (ready < 2) {}
                    auto record = CallRecord::open(file, &errors[i]);
                    opened[i] = record && record->setContact(QStringLiteral("11 3322-4455"), QStringLiteral("Ana"));
                });
            }
            for (std::thread& t : openers)
                t.join();
            EXPECT_TRUE(opened[0]) << errors[0].toStdString();
            EXPECT_TRUE(opened[1]) << errors[1].toStdString();
            Connection check(file, false);
            EXPECT_EQ(check.pragmaValue("PRAGMA user_version"), kSchemaVersion);
        }
    }
}

TEST_F(RecordTest, CallerNumbersAreReadWithThePortsAreaCodeAndKeptAsSentWhenNotPlaced)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->setContact(QStringLiteral("+55 48 3222-1100"), QStringLiteral("Padaria")));
    const bina::numbers::LocalArea florianopolis{QStringLiteral("BR"), QStringLiteral("48")};
    struct Case {
        const char* number;
        const char* reason;
        const char* e164;
        const char* national;
        bina::numbers::Kind kind;
        const char* place;
    };
    const Case cases[] = {
        {"3222-1100", "", "+554832221100", "(48) 3222-1100", bina::numbers::Kind::Fixed, "Florianópolis - SC"},
        {"03031234567", "", "+553031234567", "0303 123 4567", bina::numbers::Kind::Telemarketing, ""},
        {"1187654321", "", "", "", bina::numbers::Kind::Unknown, ""},
        {"", "private", "", "", bina::numbers::Kind::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const CallHandle handle = CallRecord::newCall();
        CallRow state;
        state.boardId = QStringLiteral("mesa");
        state.port = 1;
        state.startUtc = kStart;
        state.number = QString::fromUtf8(c.number);
        state.reason = QString::fromUtf8(c.reason);
        NewEvent callerId = event(handle, state, EventType::CallerId, 0);
        callerId.area = florianopolis;
        state.endUtc = kStart.addSecs(10);
        NewEvent end = event(handle, state, EventType::CallEnd, 10);
        end.area = florianopolis;
        std::vector<EventRow> committed;
        ASSERT_TRUE(record->append({callerId, end}, &committed));
        ASSERT_EQ(committed.size(), 2u);
        const auto stored = record->call(committed[0].callId);
        ASSERT_TRUE(stored);
        const auto events = record->eventsAfter(committed[0].id - 1, 2);
        ASSERT_EQ(events.size(), 2u);
        const auto check = [&c](const QString& number, const QString& e164, const QString& national,
                                bina::numbers::Kind kind, const QString& place) {
            EXPECT_EQ(number, QString::fromUtf8(c.number));
            EXPECT_EQ(e164, QString::fromUtf8(c.e164));
            EXPECT_EQ(national, QString::fromUtf8(c.national));
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(place, QString::fromUtf8(c.place));
        };
        check(stored->number, stored->e164, stored->national, stored->kind, stored->place);
        check(committed[1].number, committed[1].e164, committed[1].national, committed[1].kind, committed[1].place);
        check(events[1].number, events[1].e164, events[1].national, events[1].kind, events[1].place);
    }
    EXPECT_EQ(record->contactName(QStringLiteral("32221100"), florianopolis), QStringLiteral("Padaria"));
    EXPECT_FALSE(record->contactName(QStringLiteral("32221100")));
    CallQuery byNumber;
    byNumber.number = QStringLiteral("0xx48 3222-1100");
    EXPECT_EQ(record->findCalls(byNumber).size(), 1u);
    byNumber.number = QStringLiteral("1187654321");
    EXPECT_EQ(record->findCalls(byNumber).size(), 1u);
}

TEST_F(RecordTest, AnOlderRecordsContactsAndCallsMatchInAnySpellingAfterTheUpgrade)
{
    {
        Connection old(path(), true);
        upgradeSchema(old, 2);
        old.exec("INSERT INTO contacts(digits, number, name) VALUES('4832221100', '(48) 3222-1100', 'Padaria'),"
                 " ('5548', '55-48', 'Curto');"
                 "INSERT INTO calls(board_id, port, start_ms, end_ms, rings, number, digits) VALUES('velha', 2, 1000,"
                 " 5000, 3, '08007654321', '08007654321');"
                 "INSERT INTO events(call_id, time_ms, type, rings, number) VALUES(1, 1000, 1, 0, '08007654321');");
    }
    auto record = openRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->contactName(QStringLiteral("+55 48 3222-1100")), QStringLiteral("Padaria"));
    EXPECT_EQ(record->contactName(QStringLiteral("0xx48 3222-1100")), QStringLiteral("Padaria"));
    EXPECT_EQ(record->contactName(QStringLiteral("5548")), QStringLiteral("Curto"));
    const auto calls = record->recentCalls(10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, bina::numbers::Kind::TollFree);
    EXPECT_EQ(calls[0].national, QStringLiteral("0800 765 4321"));
    EXPECT_EQ(record->eventsAfter(0, 1).at(0).e164, QStringLiteral("+558007654321"));
    CallQuery byNumber;
    byNumber.number = QStringLiteral("0800 765 4321");
    EXPECT_EQ(record->findCalls(byNumber).size(), 1u);
}

TEST_F(RecordTest, FilesThatAreNotOurRecordAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"text file",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'x'));
         }},
        {"another program's database",
         [](const QString& p) { Connection(p, true).exec("CREATE TABLE notas(texto TEXT)"); }},
        {"newer version",
         [](const QString& p) {
             Connection c(p, true);
             upgradeSchema(c);
             c.exec("PRAGMA user_version = 99");
         }},
        {"a folder", [](const QString& p) { QDir().mkpath(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("calls.sqlite"));
        c.make(file);
        QString error;
        EXPECT_FALSE(CallRecord::open(file, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Registro de chamadas "))) << error.toStdString();
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
    }
}

TEST_F(RecordTest, PruningKeepsTheNewestCallsWithinTheLimits)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 30; ++i) {
        CallRow state;
        state.boardId = QStringLiteral("b");
        state.port = 1;
        // Ten calls 400 days old, then twenty recent ones.
        state.startUtc = i < 10 ? now.addDays(-400 + i) : now.addSecs(-3600 + i);
        ASSERT_TRUE(record->append({NewEvent{CallRecord::newCall(), state, EventType::Ring, state.startUtc}}));
    }
    EXPECT_EQ(record->prune(RetentionPolicy{365, 0}), 10);
    EXPECT_EQ(record->recentCalls(0).size(), 20u);
    EXPECT_EQ(record->prune(RetentionPolicy{0, 15}), 5);
    const auto kept = record->recentCalls(0);
    ASSERT_EQ(kept.size(), 15u);
    EXPECT_EQ(kept.back().startUtc, now.addSecs(-3600 + 15));
    // Their events went with them.
    EXPECT_EQ(record->eventsAfter(0, 0).size(), 15u);
    // In the background as well.
    record->setRetention(RetentionPolicy{0, 5});
    record->drain();
    EXPECT_EQ(record->recentCalls(0).size(), 5u);
}

TEST_F(RecordTest, ACallsEndIsFollowedByMissedOnlyWhenNobodyAnsweredAndNoRuleBlockedIt)
{
    struct Case {
        const char* what;
        bool answered;
        bool blocked;
        const char* types;
    };
    const Case cases[] = {
        {"unanswered", false, false, "end missed"},
        {"answered", true, false, "end"},
        {"blocked", false, true, "end"},
    };
    auto record = openRecord();
    ASSERT_TRUE(record);
    for (const Case& c : cases) {
        const CallHandle call = CallRecord::newCall();
        CallRow state;
        state.boardId = QStringLiteral("mesa");
        state.port = 1;
        state.startUtc = kStart;
        state.rings = 1;
        state.number = QStringLiteral("1133224455");
        if (c.answered)
            state.answeredUtc = kStart.addSecs(3);
        state.blocked = c.blocked;
        std::vector<NewEvent> events{event(call, state, EventType::Ring, 0)};
        state.endUtc = kStart.addSecs(9);
        appendCallEnd(events, event(call, state, EventType::CallEnd, 9));
        const std::int64_t before = record->lastEventId();
        ASSERT_TRUE(record->append(events)) << c.what;
        QStringList types;
        for (const EventRow& row : record->eventsAfter(before, 10)) {
            if (row.type != EventType::Ring)
                types << eventTypeName(row.type);
            EXPECT_EQ(row.missed(), row.type == EventType::CallEnd && !c.answered && !c.blocked) << c.what;
        }
        EXPECT_EQ(types.join(u' '), QLatin1String(c.types)) << c.what;
    }
}

TEST_F(RecordTest, AbandonedCallsAreClosedAtTheirLastEvent)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    std::vector<NewEvent> events = answeredCall();
    events.resize(3);  // ring, caller ID, ring: then the process died
    ASSERT_TRUE(record->append(events));
    std::vector<EventRow> told;
    Subscription s = record->subscribe(
        [&](const std::vector<EventRow>& rows) { told.insert(told.end(), rows.begin(), rows.end()); });
    record->closeAbandonedCalls(QStringLiteral("outra"));
    record->drain();
    EXPECT_FALSE(record->recentCalls(1).at(0).endUtc.isValid());
    record->closeAbandonedCalls(QStringLiteral("mesa"));
    // A call of the running board, begun after the request, stays open whenever the task runs.
    std::vector<NewEvent> live = answeredCall();
    for (NewEvent& e : live)
        e.state.startUtc = e.timeUtc = kStart.addDays(1);
    live.resize(1);
    ASSERT_TRUE(record->append(live));
    record->drain();
    const auto calls = record->recentCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].endUtc.isValid());
    const CallRow call = calls[1];
    EXPECT_EQ(call.endUtc, kStart.addSecs(5));
    // Told of the end, and that nobody answered it (and of the live call's ring, in whichever
    // order they went in).
    ASSERT_EQ(told.size(), 3u);
    const auto end =
        std::find_if(told.begin(), told.end(), [](const EventRow& e) { return e.type == EventType::CallEnd; });
    ASSERT_NE(end, told.end());
    EXPECT_EQ(end->callId, call.id);
    ASSERT_NE(end + 1, told.end());
    EXPECT_EQ((end + 1)->type, EventType::Missed);
    EXPECT_EQ((end + 1)->callId, call.id);
}

}  // namespace

namespace {

using bina::record::CallRule;
using bina::record::makeRule;
using bina::record::RuleList;
using bina::record::RuleTarget;

CallRule rule(RuleList list, const char* value, const char* hours = "", const char* days = "")
{
    QString error;
    const auto made = makeRule(list, QString::fromUtf8(value), {}, QString::fromUtf8(hours), QString::fromUtf8(days),
                               bina::numbers::LocalArea{QStringLiteral("BR"), QStringLiteral("48")}, &error);
    EXPECT_TRUE(made) << value << ": " << error.toStdString();
    return made.value_or(CallRule{});
}

TEST(CallRules, WrittenRulesAreReadAsPeopleMeanThem)
{
    struct Case {
        const char* value;
        RuleTarget target;
        const char* key;
    };
    const Case cases[] = {
        {"0303*", RuleTarget::Prefix, "0303"},
        {"(11) *", RuleTarget::Prefix, "11"},
        {"privado", RuleTarget::Private, ""},
        {"Indisponível", RuleTarget::Unavailable, ""},
        {"telemarketing", RuleTarget::Kind, "telemarketing"},
        {"cobrança", RuleTarget::Kind, "cobranca"},
        {"3222-1100", RuleTarget::Number, "+554832221100"},
        {"+55 48 3222-1100", RuleTarget::Number, "+554832221100"},
        {"5548", RuleTarget::Number, "5548"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const CallRule made = rule(RuleList::Block, c.value);
        EXPECT_EQ(made.target, c.target);
        EXPECT_EQ(made.key, QString::fromUtf8(c.key));
    }
    for (const char* bad : {"", "*", "abc*", "nada", "0303**"}) {
        QString error;
        EXPECT_FALSE(makeRule(RuleList::Block, QString::fromUtf8(bad), {}, {}, {}, {}, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    for (const auto& [hours, days] : {std::pair{"18:00", ""}, {"25:00-08:00", ""}, {"08:00-08:00", ""},
                                      {"", "segunda"}, {"", "seg,,ter"}}) {
        QString error;
        EXPECT_FALSE(makeRule(RuleList::Block, QStringLiteral("0303*"), {}, QString::fromUtf8(hours),
                              QString::fromUtf8(days), {}, &error))
            << hours << days;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CallRules, ATimeWindowCoversItsHoursOnItsDaysAndRunsPastMidnight)
{
    const CallRule night = rule(RuleList::Block, "0303*", "18:00-08:00", "seg-sex");
    EXPECT_EQ(night.text(), QStringLiteral("0303* 18:00-08:00 seg,ter,qua,qui,sex"));
    // 2026-12-21 is a Monday.
    const auto at = [](int day, int hour, int minute) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::LocalTime);
    };
    struct Case {
        QDateTime when;
        bool covered;
    };
    const Case cases[] = {
        {at(21, 18, 0), true},  {at(21, 23, 59), true}, {at(22, 7, 59), true}, {at(22, 8, 0), false},
        {at(22, 12, 0), false}, {at(21, 17, 59), false}, {at(26, 20, 0), false},  // Saturday
        {at(25, 19, 0), true},                                                      // Friday
    };
    for (const Case& c : cases)
        EXPECT_EQ(night.window.covers(c.when), c.covered) << c.when.toString().toStdString();
    EXPECT_TRUE(rule(RuleList::Block, "0303*").window.covers(at(26, 3, 0)));
}

TEST_F(RecordTest, RulesAreStoredOnceListedRemovedAndEveryChangeIsCounted)
{
    auto record = openRecord();
    ASSERT_TRUE(record);
    const std::int64_t before = record->rulesVersion();
    const auto first = record->addRule(rule(RuleList::Block, "0303*"));
    ASSERT_TRUE(first);
    CallRule again = rule(RuleList::Block, "0303*");
    again.reason = QStringLiteral("telemarketing");
    EXPECT_EQ(record->addRule(again), first);
    ASSERT_TRUE(record->addRule(rule(RuleList::Block, "0303*", "18:00-08:00")));
    ASSERT_TRUE(record->addRule(rule(RuleList::Allow, "(48) 3222-1100")));
    const std::int64_t added = record->rulesVersion();
    EXPECT_GT(added, before);

    const auto blocks = record->rules(RuleList::Block);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].id, *first);
    EXPECT_EQ(blocks[0].reason, QStringLiteral("telemarketing"));
    EXPECT_EQ(blocks[1].window.hoursText(), QStringLiteral("18:00-08:00"));
    EXPECT_EQ(record->rules().size(), 3u);

    // Another spelling of the number removes it.
    EXPECT_EQ(record->removeRules(RuleList::Allow, rule(RuleList::Allow, "+55 48 3222 1100")), 1);
    EXPECT_TRUE(record->removeRule(*first));
    EXPECT_FALSE(record->removeRule(*first));
    EXPECT_EQ(record->rules().size(), 1u);
    EXPECT_GT(record->rulesVersion(), added);

    const std::int64_t beforeContact = record->rulesVersion();
    ASSERT_TRUE(record->setContact(QStringLiteral("3222-1100"), QStringLiteral("Padaria")));
    EXPECT_GT(record->rulesVersion(), beforeContact);
    // The record was given no area code: the local number is kept by its digits.
    EXPECT_EQ(record->contactKeys(), std::vector<QString>{QStringLiteral("32221100")});
}

// The organisation's copy is replaced whole and kept apart: it names calls after the board's own
// contacts, its keys are the board's area's, it moves the change counter and stays after a reopen.
TEST_F(RecordTest, TheOrganisationsCopyIsReplacedWholeAndNamesAfterTheBoardsOwnContacts)
{
    {
        auto record = openRecord();
        ASSERT_TRUE(record);
        record->setLocalArea({QStringLiteral("BR"), QStringLiteral("48")});
        ASSERT_TRUE(record->setContact(QStringLiteral("(11) 3322-4455"), QStringLiteral("Maria da loja")));
        CentralSet first;
        first.contactsVersion = 4;
        first.rulesVersion = 9;
        first.contacts = {{QStringLiteral("(11) 3322-4455"), QStringLiteral("Maria da central")},
                          {QStringLiteral("3222-1100"), QStringLiteral("Padaria da central")},
                          {QStringLiteral("(21) 2222-3333"), QStringLiteral("Antigo")}};
        first.rules = {rule(RuleList::Block, "0303*")};
        first.rules[0].id = 41;
        const std::int64_t before = record->rulesVersion();
        ASSERT_TRUE(record->replaceCentral(first));
        EXPECT_GT(record->rulesVersion(), before);
        EXPECT_EQ(record->contactName(QStringLiteral("1133224455")), QStringLiteral("Maria da loja"));
        // A central number without an area code is local to this board.
        EXPECT_EQ(record->contactName(QStringLiteral("4832221100")), QStringLiteral("Padaria da central"));
        EXPECT_EQ(record->contactKeys().size(), 3u);  // Maria's number once

        CentralSet second = first;
        second.contactsVersion = 5;
        second.contacts.pop_back();
        second.rules.clear();
        ASSERT_TRUE(record->replaceCentral(second));
        EXPECT_FALSE(record->contactName(QStringLiteral("2122223333")));
        // The board's own lists are not the organisation's.
        EXPECT_EQ(record->contacts().size(), 1u);
        EXPECT_TRUE(record->rules().empty());
    }
    auto record = openRecord();
    ASSERT_TRUE(record);
    const std::optional<CentralSet> copy = record->centralCopy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->contactsVersion, 5);
    EXPECT_EQ(copy->rulesVersion, 9);
    EXPECT_EQ(copy->contacts.size(), 2u);
    EXPECT_TRUE(copy->rules.empty());
    EXPECT_EQ(record->contactName(QStringLiteral("4832221100")), QStringLiteral("Padaria da central"));
}

}  // namespace
