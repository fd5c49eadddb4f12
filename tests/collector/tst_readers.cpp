// The two readers of a call record, held to one table of behaviour: the board's SQLite file
// (CallRecord) and the central PostgreSQL database (CentralReader) fed the same events as the
// collector stores them from the boards' payloads. And bina-history on the central database.
#include "central_calls.h"
#include "child_process.h"
#include "postgres_server.h"

#include "collector/central_reader.h"
#include "record/call_record.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <thread>

using namespace bina::record;
using bina::test::CentralCalls;
using bina::test::PostgresServer;
using bina::test::postgresPassword;

namespace {

// Local time is America/Sao_Paulo (UTC-3, set by the test's CMake entry): 12:00 UTC is 09:00.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

// Each kind becomes a different event sequence in addCall: Open stores the caller ID alone, Missed
// adds the end, Answered an answer before the end, and Blocked a block before the end.
enum class Kind { Answered, Missed, Open, Blocked };

// Tests fill this with designated initializers, which C++ accepts only in declaration order, so
// moving a field breaks the calls that name it. The defaults describe a missed call on port 1 of
// loja1 at 12:00 UTC.
struct NewCall {
    QString board = QStringLiteral("loja1");
    int port = 1;
    QString number;
    Kind kind = Kind::Missed;
    // Counted from noon UTC, not local time: 70 means 13:10 UTC, which the reports count in local
    // hour 10. Tests also use it to fix the newest-first order.
    int minutesAfterNoon = 0;
    QString lineName;
    QString line;  // another NCID gateway's line (port 0)
};

// One server for the whole test program; each test reads an organisation of its own.
PostgresServer& server()
{
    // Built on the first call, not at program start, so a run filtered to the SQLite tests does
    // not construct a PostgreSQL server.
    static PostgresServer instance;
    return instance;
}

// A reader and a way to put calls in it.
class Backend {
public:
    // The fixture owns its backend through a pointer to this base, so deleting it needs the
    // virtual destructor to reach the derived members.
    virtual ~Backend() = default;
    virtual Reader& reader() = 0;
    // The call's id as this reader names it.
    virtual std::int64_t add(const std::vector<NewEvent>& events) = 0;
};

// Each instance opens a new file in a temporary directory of its own, so no calls, users or rules
// carry over from one test to the next.
class FileBackend : public Backend {
public:
    FileBackend()
    {
        QString error;
        record_ = CallRecord::open(dir_.filePath(QStringLiteral("calls.sqlite")), &error);
        // EXPECT rather than ASSERT, because ASSERT expands to a return statement that a
        // constructor cannot contain.
        EXPECT_TRUE(record_) << error.toStdString();
    }
    Reader& reader() override { return *record_; }
    std::int64_t add(const std::vector<NewEvent>& events) override
    {
        std::vector<EventRow> committed;
        EXPECT_TRUE(record_->append(events, &committed));
        // The events passed in share one call handle, so the first committed row already names the
        // call. With nothing committed the result is -1.
        return committed.empty() ? -1 : committed.front().callId;
    }

private:
    // Declared before record_ so that it is destroyed after it: the record is closed before its
    // directory is removed.
    QTemporaryDir dir_;
    std::unique_ptr<CallRecord> record_;
};

// Each board's calls through its own record and the collector's store, read back centrally.
class CentralBackend : public Backend {
public:
    // calls_ writes and reader_ reads under the same organisation, which is what lets the reader
    // find the calls. The password goes to the reader apart from the URL.
    explicit CentralBackend(const QString& organisation)
        : calls_(server(), organisation),
          reader_(QString::fromStdString(server().url()), postgresPassword(server()), organisation)
    {
        EXPECT_EQ(calls_.problem(), QString());
        QString error;
        EXPECT_TRUE(reader_.open(&error)) << error.toStdString();
    }
    Reader& reader() override { return reader_; }
    std::int64_t add(const std::vector<NewEvent>& events) override
    {
        const std::int64_t id = calls_.add(events);
        // An id of zero or less means the call was not stored; the message then carries the
        // writer's own account of the problem.
        EXPECT_GT(id, 0) << calls_.problem().toStdString();
        return id;
    }

private:
    CentralCalls calls_;
    bina::collector::CentralReader reader_;
};

enum class Store { File, Central };

// Every TEST_P below runs once for each Store value and sees only the Reader interface, so an
// expectation has to hold for both stores without a special case.
class Readers : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        if (GetParam() == Store::Central) {
            // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests do not go
            // on to use a backend_ that was not created.
            ASSERT_EQ(server().problem(), "");
            // The test's name serves as its organisation. This keeps the tests apart although they
            // share one server, so totals such as "5 calls" count only what the test itself added.
            backend_ = std::make_unique<CentralBackend>(
                QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        } else {
            backend_ = std::make_unique<FileBackend>();
        }
    }

    Reader& reader() { return backend_->reader(); }

    // The call's events as a board's record commits them, then given to the reader under test.
    std::int64_t addCall(const NewCall& c)
    {
        // One handle for the whole call: it is what ties the caller ID, answer, block and end
        // events to a single record.
        const CallHandle handle = CallRecord::newCall();
        CallRow state;
        state.boardId = c.board;
        state.port = c.port;
        state.startUtc = kNoon.addSecs(60 * c.minutesAfterNoon);
        state.number = c.number;
        state.lineName = c.lineName;
        state.line = c.line;
        state.signalling = QStringLiteral("dtmf");
        state.rings = 2;
        // State is filled in step by step and an event is added after each step, so the caller ID
        // event is built before any answer, block or end time is set.
        std::vector<NewEvent> events{{handle, state, EventType::CallerId, state.startUtc}};
        if (c.kind == Kind::Answered) {
            // The times within a call are fixed: block at 1 second, answer at 5, end at 30. Tests
            // rely on these offsets, for example 12:40:01 for a block at minute 40.
            state.answeredUtc = state.startUtc.addSecs(5);
            events.push_back({handle, state, EventType::Answer, state.answeredUtc});
        }
        if (c.kind == Kind::Blocked) {
            state.blocked = true;
            state.blockedUtc = state.startUtc.addSecs(1);
            state.blockRule = QStringLiteral("0303*");
            state.blockRuleId = 7;
            events.push_back({handle, state, EventType::Blocked, state.blockedUtc});
        }
        // An open call gets no end event and its endUtc stays invalid, which is how the tests tell
        // it from a missed one.
        if (c.kind != Kind::Open) {
            state.endUtc = state.startUtc.addSecs(30);
            // appendCallEnd is used in place of push_back because it also adds the Missed event
            // when the call ended unanswered; the event order test expects that extra row.
            appendCallEnd(events, {handle, state, EventType::CallEnd, state.endUtc});
        }
        return backend_->add(events);
    }

    // Keeps the order the reader returned, so comparing with a list also checks the sorting.
    std::vector<std::int64_t> ids(const CallQuery& query)
    {
        std::vector<std::int64_t> out;
        QString error;
        for (const CallRow& row : reader().findCalls(query, &error))
            out.push_back(row.id);
        // Without this check a failed query would look like an empty result and pass wherever no
        // calls are expected.
        EXPECT_EQ(error, QString());
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so this starts empty and SetUp fills
    // it.
    std::unique_ptr<Backend> backend_;
};

using Ids = std::vector<std::int64_t>;

}  // namespace

// Five calls cover the four outcomes, two boards and two ports. Each filter goes through both
// findCalls and countCalls, which must agree on the same query.
TEST_P(Readers, OutcomesBoardsPagingAndCounts)
{
    const auto a = addCall({.number = "1133224455", .kind = Kind::Answered, .minutesAfterNoon = 0});
    const auto m1 = addCall({.number = "1133224455", .kind = Kind::Missed, .minutesAfterNoon = 10});
    const auto m2 = addCall({.board = "loja2", .port = 2, .number = "21987654321", .kind = Kind::Missed,
                             .minutesAfterNoon = 20});
    const auto open = addCall({.board = "loja2", .port = 2, .number = "4832221100", .kind = Kind::Open,
                               .minutesAfterNoon = 30});
    const auto blocked = addCall({.number = "03031234567", .kind = Kind::Blocked, .minutesAfterNoon = 40});
    using O = CallQuery::Outcome;
    // An empty board or an unset port means no filter. The port is optional rather than zero by
    // default, because port 0 is a real value, used for gateway lines. Filters combine: loja1 with
    // port 2 finds nothing, as port 2 is used only on loja2 here.
    struct Case {
        O outcome;
        const char* board;
        std::optional<int> port;
        Ids expected;  // newest first
    } cases[] = {
        {O::Any, "", {}, {blocked, open, m2, m1, a}},
        {O::Answered, "", {}, {a}},
        {O::Missed, "", {}, {m2, m1}},
        {O::Open, "", {}, {open}},
        {O::Blocked, "", {}, {blocked}},
        {O::Any, "loja2", {}, {open, m2}},
        {O::Missed, "loja1", {}, {m1}},
        {O::Any, "loja1", 2, {}},
        {O::Any, "", 2, {open, m2}},
        {O::Any, "loja3", {}, {}},
    };
    for (const Case& c : cases) {
        CallQuery query;
        query.outcome = c.outcome;
        query.board = QString::fromLatin1(c.board);
        query.port = c.port;
        EXPECT_EQ(ids(query), c.expected) << int(c.outcome) << " " << c.board;
        EXPECT_EQ(reader().countCalls(query), std::int64_t(c.expected.size())) << int(c.outcome) << " " << c.board;
    }
    // Five calls give two names: each board is listed once, in order.
    EXPECT_EQ(reader().boards(), (std::vector<QString>{QStringLiteral("loja1"), QStringLiteral("loja2")}));
    // Newest first the calls are blocked, open, m2, m1, a. Skipping one and taking two gives open
    // and m2.
    CallQuery page;
    page.limit = 2;
    page.offset = 1;
    EXPECT_EQ(ids(page), (Ids{open, m2}));
    // The count ignores limit and offset: it is the number of matching calls, 5, not the size of
    // the page, 2.
    EXPECT_EQ(reader().countCalls(page), 5);
    // An offset equal to the total is past the last call and gives an empty page, not an error.
    page.offset = 5;
    EXPECT_TRUE(ids(page).empty());

    // What one call says, whichever reader holds it.
    const auto row = reader().call(blocked);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->boardId, QStringLiteral("loja1"));
    EXPECT_EQ(row->startUtc, kNoon.addSecs(40 * 60));
    EXPECT_EQ(row->endUtc, kNoon.addSecs(40 * 60 + 30));
    EXPECT_EQ(row->blockedUtc, kNoon.addSecs(40 * 60 + 1));
    EXPECT_EQ(row->blockRule, QStringLiteral("0303*"));
    EXPECT_EQ(row->blockRuleId, 7);
    // A blocked call has no answer either, but it must not count as missed, or it would show up
    // among the calls to return.
    EXPECT_FALSE(row->missed());
    EXPECT_EQ(reader().call(a)->answeredUtc, kNoon.addSecs(5));
    // The stored digits 21987654321 split into area code 21, then 98765 and 4321.
    EXPECT_EQ(reader().call(m2)->national, QStringLiteral("(21) 98765-4321"));
    EXPECT_FALSE(reader().call(open)->endUtc.isValid());
    // An id that no call has gives an empty result; the tests add far fewer calls than this.
    EXPECT_FALSE(reader().call(999999));

    const OutcomeCounts counts = reader().outcomeCounts(CallQuery{});
    // Each call falls in exactly one outcome, so the parts add up to the total: 1 answered, 2
    // missed, 1 blocked and 1 in progress make 5.
    EXPECT_EQ(counts.total, 5);
    EXPECT_EQ(counts.answered, 1);
    EXPECT_EQ(counts.missed, 2);
    EXPECT_EQ(counts.blocked, 1);
    EXPECT_EQ(counts.inProgress, 1);
    const auto kinds = reader().callsPerKind(CallQuery{});
    ASSERT_FALSE(kinds.empty());
    // The largest group comes first. The fixed-line calls are the two from 1133224455 and the one
    // from 4832221100; the other two calls are of other kinds.
    EXPECT_EQ(kinds.front(), std::make_pair(bina::numbers::Kind::Fixed, std::int64_t{3}));
}

// A number in any spelling finds its calls; text that looks like SQL is only text.
// A gateway's line is picked by its whole label, alone or with the other filters.
TEST_P(Readers, ALineIsPickedByItsWholeLabel)
{
    // Same number as the SIP-1 call below but with no line label, so it must stay out of every
    // result here, even when line and number are asked for together.
    addCall({.port = 2, .number = "1133224455"});
    const auto sip = addCall({.port = 0, .number = "1133224455", .minutesAfterNoon = 10, .line = "SIP-1"});
    const auto sip10 = addCall({.port = 0, .number = "2133334444", .minutesAfterNoon = 20, .line = "SIP-10"});
    const auto other = addCall({.board = "loja2", .port = 0, .minutesAfterNoon = 30, .line = "SIP-1"});
    // SIP-1 must not bring in SIP-10, and SIP alone finds nothing, so there is no prefix match.
    // The underscore in SIP-_ is a one-character wildcard in SQL LIKE; it would find SIP-1 if the
    // label were used as a pattern.
    const struct {
        const char* line;
        const char* board;
        const char* number;
        Ids expected;
    } cases[] = {
        {"SIP-1", "", "", {other, sip}},
        {"SIP-1", "loja1", "", {sip}},
        {"SIP-10", "", "", {sip10}},
        {"SIP-1", "", "(11) 3322-4455", {sip}},
        {"SIP", "", "", {}},
        {"SIP-_", "", "", {}},
    };
    for (const auto& c : cases) {
        CallQuery query;
        query.line = QString::fromLatin1(c.line);
        query.board = QString::fromLatin1(c.board);
        query.number = QString::fromLatin1(c.number);
        EXPECT_EQ(ids(query), c.expected) << c.line << " " << c.board << " " << c.number;
        EXPECT_EQ(reader().countCalls(query), std::int64_t(c.expected.size())) << c.line;
    }
}

TEST_P(Readers, NumbersInAnySpellingAndTextThatLooksLikeSql)
{
    // Goes in as a line name and must come back unchanged at the end, with the calls table still
    // holding its three rows.
    const QString sqlName = QStringLiteral("'); DROP TABLE calls; --");
    const auto florianopolis = addCall({.number = "4832221100", .kind = Kind::Answered, .lineName = sqlName});
    const auto other = addCall({.board = "loja2", .number = "1133224455", .minutesAfterNoon = 10});
    const auto odd = addCall({.number = "1' OR '1'='1", .minutesAfterNoon = 20});
    // The first three spellings reduce to the national digits: +55 48 3222-1100 and 0xx48
    // 3222.1100 both become 4832221100. Text that is not a number matches only a call stored with
    // that same text, and a quote added to a number or board widens nothing.
    struct Case {
        const char* typed;
        const char* board;
        Ids expected;
    } cases[] = {
        {"+55 48 3222-1100", "", {florianopolis}},
        {"0xx48 3222.1100", "", {florianopolis}},
        {"(11) 3322-4455", "", {other}},
        {"(11) 3322-4455", "loja1", {}},
        {"1' OR '1'='1", "", {odd}},
        {"4832221100' OR '1'='1", "", {}},
        {"4832221100", "loja1' OR '1'='1", {}},
    };
    for (const Case& c : cases) {
        CallQuery query;
        query.number = QString::fromLatin1(c.typed);
        query.board = QString::fromLatin1(c.board);
        EXPECT_EQ(ids(query), c.expected) << c.typed << " on " << c.board;
    }
    EXPECT_EQ(reader().call(florianopolis)->lineName, sqlName);
    EXPECT_EQ(reader().call(odd)->number, QStringLiteral("1' OR '1'='1"));
    EXPECT_EQ(reader().countCalls(CallQuery{}), 3);
    QString error;
    // The same check on the user table: name and password both hold quotes. The second password
    // below is only the tail of the right one and has to be refused.
    ASSERT_TRUE(reader().setUser(QStringLiteral("o'brien;--"), QStringLiteral("recepcao"), "x' OR '1'='1", &error))
        << error.toStdString();
    EXPECT_TRUE(reader().checkPassword(QStringLiteral("o'brien;--"), "x' OR '1'='1"));
    EXPECT_FALSE(reader().checkPassword(QStringLiteral("o'brien;--"), "' OR '1'='1"));
}

// The numbers are chosen to overlap: two end in 32221100 with different area codes, and a
// seven-digit one shares their last four digits, 1100.
TEST_P(Readers, ANumberIsFoundByAnySpellingOrByItsLastDigits)
{
    const auto florianopolis = addCall({.number = "4832221100", .kind = Kind::Answered});
    const auto saoPaulo = addCall({.board = "loja2", .port = 2, .number = "1132221100", .minutesAfterNoon = 10});
    const auto other = addCall({.port = 2, .number = "1133224455", .minutesAfterNoon = 20});
    const auto police = addCall({.number = "190", .kind = Kind::Answered, .minutesAfterNoon = 30});
    const auto notPlaced = addCall({.number = "9001100", .kind = Kind::Answered, .minutesAfterNoon = 40});
    // With ending set, 3222-1100 matches the last eight digits of both 4832221100 and 1132221100.
    // Adding area code 48 makes it the whole number 4832221100, so the São Paulo call drops out.
    // Without ending, the eight digits alone find nothing. The text 90 is too short for an ending
    // search, so it does not find 190.
    struct Case {
        const char* typed;
        bool ending;
        std::optional<int> port;
        const char* areaCode;
        Ids expected;  // newest first
    } cases[] = {
        {"+55 48 3222-1100", true, {}, "", {florianopolis}},
        {"0xx48 3222.1100", true, {}, "", {florianopolis}},
        {"3222-1100", true, {}, "", {saoPaulo, florianopolis}},
        {"3222-1100", true, {}, "48", {florianopolis}},  // a whole number in the board's area
        {"3222-1100", false, {}, "", {}},
        {"1100", true, {}, "", {notPlaced, saoPaulo, florianopolis}},
        {"1100", true, 2, "", {saoPaulo}},
        {"9001100", true, {}, "", {notPlaced}},
        {"190", true, {}, "", {police}},  // fewer than four digits: that number only
        {"90", true, {}, "", {}},
        {"4455", true, {}, "", {other}},
        {"5555", true, {}, "", {}},
    };
    for (const Case& c : cases) {
        CallQuery query;
        query.number = QString::fromLatin1(c.typed);
        query.numberEnding = c.ending;
        query.port = c.port;
        query.area.areaCode = QString::fromLatin1(c.areaCode);
        EXPECT_EQ(ids(query), c.expected) << c.typed << " ending " << c.ending;
        EXPECT_EQ(reader().countCalls(query), std::int64_t(c.expected.size())) << c.typed;
    }
}

// A mark belongs only to a call that ended unanswered: answered, open and unknown calls are each
// refused.
TEST_P(Readers, OnlyMissedCallsAreMarkedReturnedAndTheFirstMarkStays)
{
    const auto answered = addCall({.number = "1133224455", .kind = Kind::Answered});
    const auto missed = addCall({.board = "loja2", .number = "1133224455", .minutesAfterNoon = 10});
    const auto open = addCall({.number = "4832221100", .kind = Kind::Open, .minutesAfterNoon = 20});
    QString error;
    EXPECT_FALSE(reader().markReturned(answered, QStringLiteral("rita"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(reader().markReturned(open, QStringLiteral("rita"), &error));
    EXPECT_FALSE(reader().markReturned(999999, QStringLiteral("rita"), &error));
    ASSERT_TRUE(reader().markReturned(missed, QStringLiteral("rita"), &error)) << error.toStdString();
    // A second mark reports success but changes nothing, so the name and time of whoever returned
    // the call first are kept, as the row read below shows.
    ASSERT_TRUE(reader().markReturned(missed, QStringLiteral("ana"), &error));
    const auto row = reader().call(missed);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->returnedBy, QStringLiteral("rita"));
    // The mark takes the real current time, not the test's fixed date, so it is compared with the
    // clock, with ten minutes of slack either way.
    EXPECT_LE(std::abs(row->returnedUtc.secsTo(QDateTime::currentDateTimeUtc())), 600);
    // The answered and open calls fail the outcome filter and the only missed call is now marked,
    // so nothing is left waiting.
    CallQuery waiting;
    waiting.outcome = CallQuery::Outcome::Missed;
    waiting.notReturned = true;
    EXPECT_TRUE(ids(waiting).empty());
}

// The starts are 12:00, 13:10, 13:20, 13:30 and 13:40 UTC, which is 09:00 and then four calls
// between 10:10 and 10:40 local time.
TEST_P(Readers, ReportCountsHoursDaysPortsBoardsAndTopCallers)
{
    addCall({.number = "1133224455", .kind = Kind::Answered});
    addCall({.number = "(11) 3322-4455", .minutesAfterNoon = 70});
    addCall({.board = "loja2", .port = 2, .number = "1133224455", .minutesAfterNoon = 80});
    addCall({.board = "loja2", .port = 2, .number = "21987654321", .kind = Kind::Answered,
             .minutesAfterNoon = 90, .lineName = "Maria"});
    // Open and without a number: it counts in the total and in its hour, port and board, but not
    // as answered, missed or a caller. That is why 2 answered and 2 missed make less than 5.
    addCall({.board = "loja2", .port = 2, .number = "", .kind = Kind::Open, .minutesAfterNoon = 100});
    QString error;
    const CallReport report = reader().report(CallQuery{}, &error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(report.total, 5);
    EXPECT_EQ(report.answered, 2);
    EXPECT_EQ(report.missed, 2);
    using Counts = std::vector<std::pair<int, std::int64_t>>;
    using Named = std::vector<std::pair<QString, std::int64_t>>;
    // Hours are local. Grouping by UTC would give 12 and 13 instead of 9 and 10.
    EXPECT_EQ(report.perHour, (Counts{{9, 1}, {10, 4}}));
    EXPECT_EQ(report.perPort, (Counts{{1, 2}, {2, 3}}));
    EXPECT_EQ(report.perPortAnswered, (Counts{{1, 1}, {2, 1}}));
    EXPECT_EQ(report.perPortMissed, (Counts{{1, 1}, {2, 1}}));
    EXPECT_EQ(report.perDay, (Named{{QStringLiteral("2026-03-14"), 5}}));
    EXPECT_EQ(report.perBoard, (Named{{QStringLiteral("loja1"), 2}, {QStringLiteral("loja2"), 3}}));
    // Spellings of one number count as one caller, shown as its latest call sent it; a call
    // without a number is no caller.
    ASSERT_EQ(report.topCallers.size(), 2u);
    // The three calls are 1133224455 twice and (11) 3322-4455 once, across both boards. The latest
    // of them sent plain digits, so that spelling is the one shown.
    EXPECT_EQ(report.topCallers[0].calls, 3);
    EXPECT_EQ(report.topCallers[0].number, QStringLiteral("1133224455"));
    EXPECT_EQ(report.topCallers[1].number, QStringLiteral("21987654321"));
    EXPECT_EQ(report.topCallers[1].name, QStringLiteral("Maria"));
    // The filter applies to every part of the report. With answered calls filtered out, the
    // answered counts per port are an empty list, not ports with a zero.
    CallQuery missedOnly;
    missedOnly.outcome = CallQuery::Outcome::Missed;
    const CallReport missed = reader().report(missedOnly);
    EXPECT_EQ(missed.perPort, (Counts{{1, 1}, {2, 1}}));
    EXPECT_TRUE(missed.perPortAnswered.empty());
    CallQuery port1;
    port1.port = 1;
    EXPECT_EQ(reader().report(port1).total, 2);
    CallQuery loja2;
    loja2.board = QStringLiteral("loja2");
    const CallReport one = reader().report(loja2);
    EXPECT_EQ(one.total, 3);
    EXPECT_EQ(one.perBoard, (Named{{QStringLiteral("loja2"), 3}}));
}

TEST_P(Readers, EventsComeInOrderWithTheirCalls)
{
    const auto first = addCall({.number = "1133224455", .kind = Kind::Answered});
    const auto second = addCall({.board = "loja2", .number = "4832221100", .minutesAfterNoon = 10});
    QString error;
    // The first argument is exclusive, so starting after 0 returns the stream from its beginning;
    // 100 is the most rows to return.
    const std::vector<EventRow> events = reader().eventsAfter(0, 100, &error);
    EXPECT_EQ(error, QString());
    // Caller ID, answer, end; caller ID, end, missed.
    ASSERT_EQ(events.size(), 6u);
    const std::vector<EventType> types = {EventType::CallerId, EventType::Answer, EventType::CallEnd,
                                          EventType::CallerId, EventType::CallEnd, EventType::Missed};
    // Rows 0 to 2 belong to the first call and 3 to 5 to the second. Ids must rise from row to row
    // but need not be consecutive.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, types[i]) << i;
        if (i > 0) {
            EXPECT_GT(events[i].id, events[i - 1].id);
        }
        EXPECT_EQ(events[i].callId, i < 3 ? first : second) << i;
        EXPECT_EQ(events[i].boardId, QString::fromLatin1(i < 3 ? "loja1" : "loja2"));
    }
    EXPECT_EQ(events[4].number, QStringLiteral("4832221100"));
    // Satisfied when either of the last two rows, the end or the missed event, reports the call as
    // missed.
    EXPECT_TRUE(events[5].missed() || events[4].missed());
    // The event carries its call's start: 10 minutes after noon is 600 seconds.
    EXPECT_EQ(events[3].callStartUtc, kNoon.addSecs(600));
    EXPECT_EQ(reader().lastEventId(), events.back().id);
    // Asking after the last id gives nothing, so a client can pass the last id it has seen and not
    // receive that event twice.
    EXPECT_TRUE(reader().eventsAfter(events.back().id, 100).empty());
    // With a limit the oldest waiting event comes first: after row 3 that is row 4, not row 5.
    // Returning the newest would make a client skip events.
    const auto tail = reader().eventsAfter(events[3].id, 1);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].id, events[4].id);
}

TEST_P(Readers, UsersKeepOnlyAHashAndCheckTheirPasswords)
{
    QString error;
    ASSERT_TRUE(reader().setUser(QStringLiteral("rita"), QStringLiteral("recepcao"), "senha da rita", &error))
        << error.toStdString();
    ASSERT_TRUE(reader().setUser(QStringLiteral("ana"), QStringLiteral("admin"), "outra", &error));
    // One case for each rule: an empty name, a name with a space, an unknown role and an empty
    // password.
    struct Refused {
        const char* name;
        const char* role;
        QByteArray password;
    } refused[] = {
        {"", "admin", "x"}, {"com espaço", "admin", "x"}, {"joao", "chefe", "x"}, {"joao", "admin", ""},
    };
    for (const Refused& r : refused) {
        // Cleared on each round so that a message left by the previous refusal cannot satisfy the
        // check below.
        error.clear();
        EXPECT_FALSE(reader().setUser(QString::fromUtf8(r.name), QString::fromLatin1(r.role), r.password, &error))
            << r.name;
        EXPECT_FALSE(error.isEmpty());
    }
    const auto rita = reader().checkPassword(QStringLiteral("rita"), "senha da rita");
    ASSERT_TRUE(rita);
    EXPECT_EQ(rita->role, QStringLiteral("recepcao"));
    EXPECT_FALSE(reader().checkPassword(QStringLiteral("rita"), "senha da ana"));
    EXPECT_FALSE(reader().checkPassword(QStringLiteral("ninguem"), "senha da rita"));
    // Setting a user that exists replaces both password and role: the old password stops working
    // and the role becomes admin.
    ASSERT_TRUE(reader().setUser(QStringLiteral("rita"), QStringLiteral("admin"), "nova", &error));
    EXPECT_FALSE(reader().checkPassword(QStringLiteral("rita"), "senha da rita"));
    EXPECT_EQ(reader().checkPassword(QStringLiteral("rita"), "nova")->role, QStringLiteral("admin"));
    const auto all = reader().users();
    // Two users, so none of the refused ones was stored and the second setting of rita did not add
    // a row. They are sorted by name, as ana was added later but comes first.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, QStringLiteral("ana"));
    EXPECT_TRUE(reader().removeUser(QStringLiteral("rita"), &error));
    // Removing a user that is not there returns false with an empty error; a caller can tell
    // "nothing to remove" from a failure by the error text.
    EXPECT_FALSE(reader().removeUser(QStringLiteral("rita"), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(reader().user(QStringLiteral("rita")));
}

TEST_P(Readers, ContactsAndRules)
{
    QString error;
    ASSERT_TRUE(reader().setContact(QStringLiteral("(48) 3222-1100"), QStringLiteral("Padaria"), &error))
        << error.toStdString();
    // Another spelling of the same number, so this renames the contact instead of adding one: with
    // the two imported below there are 3, not 4.
    ASSERT_TRUE(reader().setContact(QStringLiteral("+55 48 3222-1100"), QStringLiteral("Padaria Central"), &error));
    // Text with no digits cannot be a contact's number and is refused with a message.
    EXPECT_FALSE(reader().setContact(QStringLiteral("sem número"), QStringLiteral("X"), &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(reader().importContacts({{QStringLiteral("(11) 3322-4455"), QStringLiteral("Ana")},
                                         {QStringLiteral("(21) 98765-4321"), QStringLiteral("Bia")}},
                                        &error));
    auto contacts = reader().contacts(&error);
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[2].name, QStringLiteral("Padaria Central"));
    // Removal goes by the number too, here in a third spelling. The second attempt finds nothing
    // and leaves the error empty, as with users.
    EXPECT_TRUE(reader().removeContact(QStringLiteral("0xx48 3222 1100"), &error));
    EXPECT_FALSE(reader().removeContact(QStringLiteral("0xx48 3222 1100"), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(reader().contacts().size(), 2u);

    // makeRule only builds the rule, or gives nothing when it cannot; no reader is involved until
    // addRule or importRules stores it.
    const auto block = makeRule(RuleList::Block, QStringLiteral("0303*"), QStringLiteral("telemarketing"), {}, {},
                                {}, &error);
    const auto allow = makeRule(RuleList::Allow, QStringLiteral("(11) 3322-4455"), {}, {}, {}, {}, &error);
    ASSERT_TRUE(block && allow);
    const auto id = reader().addRule(*block, &error);
    ASSERT_TRUE(id) << error.toStdString();
    // Adding a rule that exists returns the id it already has, so the list still holds 2 rules
    // after the import.
    EXPECT_EQ(reader().addRule(*block, &error), id);
    ASSERT_TRUE(reader().importRules({*allow}, &error)) << error.toStdString();
    EXPECT_EQ(reader().rules().size(), 2u);
    const auto blocks = reader().rules(RuleList::Block);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].value, QStringLiteral("0303*"));
    // Removes by list and value and returns how many went, whereas removeRule takes an id and
    // returns whether it was there.
    EXPECT_EQ(reader().removeRules(RuleList::Allow, *allow, &error), 1);
    EXPECT_TRUE(reader().removeRule(*id, &error));
    EXPECT_FALSE(reader().removeRule(*id, &error));
    EXPECT_TRUE(reader().rules().empty());
}

// The lambda's text ends each test's name, so one store can be run with a filter such as *sqlite.
// GoogleTest allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(BothStores, Readers, ::testing::Values(Store::File, Store::Central),
                         [](const auto& info) { return info.param == Store::File ? "sqlite" : "postgresql"; });

namespace {

// exitCode stays at -1 when the tool did not finish in time or crashed, so a check for 0 or 2
// fails in both cases.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun history(const QStringList& args, const QByteArray& input = {})
{
    // An empty home for each run keeps the settings and data of whoever runs the tests out of the
    // tool; it is deleted on return.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    // The output is decoded as UTF-8 below and compared with accented text, so the tool must not
    // run under a locale with another encoding.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // libpq takes a password from this variable. Left set, it could let the run without a password
    // log in and hide the refusal the test expects.
    environment.remove(QStringLiteral("PGPASSWORD"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BINA_HISTORY), args);
    process.write(input);
    // Closing standard input gives the tool an end of file, so a command that reads a password
    // from it does not wait for more.
    process.closeWriteChannel();
    ToolRun r;
    // After 60 seconds the result keeps its -1, and QProcess's destructor kills the tool that is
    // still running.
    if (!process.waitForFinished(60000))
        return r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

}  // namespace

TEST(HistoryOnTheCentralDatabase, ListsEveryBoardsCallsAndTakesThePasswordOnlyFromAFile)
{
    ASSERT_EQ(server().problem(), "");
    {
        // Calls of two shops, as the collector stores them.
        CentralCalls central(server(), QStringLiteral("rede"));
        const char* numbers[] = {"1133224455", "4832221100"};
        // Builds one call for loja1 at 12:00 UTC and one for loja2 at 12:01, each ended after 20
        // seconds with no answer. These are the 2 missed calls that the statistics must show.
        for (int i = 0; i < 2; ++i) {
            const CallHandle handle = CallRecord::newCall();
            CallRow state;
            state.boardId = QStringLiteral("loja%1").arg(i + 1);
            state.port = 1;
            state.startUtc = kNoon.addSecs(60 * i);
            state.number = QString::fromLatin1(numbers[i]);
            state.endUtc = state.startUtc.addSecs(20);
            std::vector<NewEvent> events{{handle, state, EventType::CallerId, state.startUtc, {}}};
            appendCallEnd(events, {handle, state, EventType::CallEnd, state.endUtc, {}});
            ASSERT_GT(central.add(events), 0) << central.problem().toStdString();
        }
    }
    const QString url = QString::fromStdString(server().url());
    const QString passwordFile = QString::fromStdString(server().passwordFile());
    // Shared by the runs that should see these calls; the command and its own options are appended
    // after it.
    const QStringList central = {QStringLiteral("--database"), url, QStringLiteral("--password-file"), passwordFile,
                                 QStringLiteral("--organisation"), QStringLiteral("rede")};

    const ToolRun all = history(central + QStringList{QStringLiteral("list")});
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_TRUE(all.out.contains(QStringLiteral("(11) 3322-4455"))) << all.out.toStdString();
    EXPECT_TRUE(all.out.contains(QStringLiteral("(48) 3222-1100"))) << all.out.toStdString();

    const ToolRun one = history(central + QStringList{QStringLiteral("export"), QStringLiteral("--format"),
                                                      QStringLiteral("json"), QStringLiteral("--board"),
                                                      QStringLiteral("loja2")});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    // The JSON export writes one line per call, so a single newline shows that loja1's call was
    // left out.
    EXPECT_EQ(one.out.count(u'\n'), 1) << one.out.toStdString();
    EXPECT_TRUE(one.out.contains(QStringLiteral("\"board_id\":\"loja2\""))) << one.out.toStdString();

    const ToolRun stats = history(central + QStringList{QStringLiteral("stats")});
    EXPECT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    EXPECT_TRUE(stats.out.contains(QStringLiteral("Não atendidas: 2"))) << stats.out.toStdString();

    // Users of the collector's panel, with the password on standard input.
    const ToolRun added = history(central + QStringList{QStringLiteral("users"), QStringLiteral("add"),
                                                        QStringLiteral("rita"), QStringLiteral("--papel"),
                                                        QStringLiteral("admin")},
                                  "senha da rita\n");
    EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
    const ToolRun users = history(central + QStringList{QStringLiteral("users"), QStringLiteral("list")});
    // Name and role separated by a tab, and nothing about the password.
    EXPECT_EQ(users.out, QStringLiteral("rita\tadmin\n")) << users.err.toStdString();
    // Another organisation's calls are not these.
    const ToolRun elsewhere = history({QStringLiteral("--database"), url, QStringLiteral("--password-file"),
                                       passwordFile, QStringLiteral("list")});
    // No organisation is given here, so the tool looks outside "rede". Finding no calls is a
    // success with empty output, not an error.
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err.toStdString();
    EXPECT_EQ(elsewhere.out, QString());

    // A password on the command line is refused and never repeated; without one the server
    // refuses the login.
    const QString password = postgresPassword(server());
    // The server's URL already has a query part, so the password is joined to it with an
    // ampersand.
    const ToolRun inUri = history({QStringLiteral("--database"), url + QStringLiteral("&password=") + password,
                                   QStringLiteral("list")});
    EXPECT_EQ(inUri.exitCode, 2);
    // The message has to point to the option that does work, without echoing the password it was
    // given.
    EXPECT_TRUE(inUri.err.contains(QStringLiteral("--password-file"))) << inUri.err.toStdString();
    EXPECT_FALSE(inUri.err.contains(password));
    // With no password file, and PGPASSWORD removed by history(), the tool has no password to
    // offer.
    const ToolRun none = history({QStringLiteral("--database"), url, QStringLiteral("list")});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_FALSE(none.err.isEmpty());
}

// A collector whose transaction took longer commits after another that stored later events: a
// reader already past the other's events still gets the late ones (its stream is in commit order).
TEST(CentralStream, AnEventCommittedLateStillReachesAReaderPastLaterOnes)
{
    ASSERT_EQ(server().problem(), "");
    const QString organisation = QStringLiteral("tarde");
    // Two independent writers on one organisation stand for two collectors, so their transactions
    // can overlap.
    CentralCalls slow(server(), organisation), quick(server(), organisation);
    const auto callOn = [](const char* board, const char* number) {
        const CallHandle handle = CallRecord::newCall();
        CallRow state;
        state.boardId = QString::fromLatin1(board);
        state.port = 1;
        state.startUtc = kNoon;
        state.number = QString::fromLatin1(number);
        return std::vector<NewEvent>{{handle, state, EventType::CallerId, state.startUtc, {}}};
    };
    // Stored before the lock is taken: SELECT ... FOR UPDATE locks only rows that exist, so loja1
    // has to be known to the database by then.
    ASSERT_GT(slow.add(callOn("loja1", "1133224455")), 0) << slow.problem().toStdString();
    bina::collector::CentralReader reader(QString::fromStdString(server().url()), postgresPassword(server()),
                                          organisation);
    QString error;
    ASSERT_TRUE(reader.open(&error)) << error.toStdString();
    // The reading position from here on, which leaves the call just stored out of the results
    // below.
    const std::int64_t before = reader.lastEventId();

    // The test holds loja1's mark, so the slow collector's transaction waits with its event in.
    const std::string info = server().url() + "&password=" + postgresPassword(server()).toStdString();
    PGconn* holder = PQconnectdb(info.c_str());
    // Row locks last until the transaction ends. Without BEGIN the SELECT would commit at once and
    // drop its lock, and the slow collector would not wait.
    PQclear(PQexec(holder, "BEGIN"));
    PQclear(PQexec(holder, "SELECT 1 FROM boards WHERE organisation = 'tarde' AND board = 'loja1' FOR UPDATE"));
    // Runs in a thread because add() blocks until the lock is released; called directly, it would
    // stop the test before it could release anything.
    std::thread late([&] { EXPECT_GT(slow.add(callOn("loja1", "4832221100")), 0); });
    // Let go and wait for it even when a check below fails.
    const auto release = [&, released = false]() mutable {
        // Called twice on the normal path, once by the test and once by the destructor of finally.
        // The flag stops a second COMMIT, which would go to a connection already closed. COMMIT
        // comes before join, since the thread cannot finish while the lock is held.
        if (!released)
            PQclear(PQexec(holder, "COMMIT"));
        released = true;
        if (late.joinable())
            late.join();
    };
    // A failed ASSERT returns from the test, and destroying a std::thread that was not joined ends
    // the program. This object is declared after the thread and so destroyed before it, which
    // gives release its chance to run.
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } finally{release};
    // A connection of its own, outside the holder's open transaction, so each poll sees the
    // server's current activity.
    PGconn* watcher = PQconnectdb(info.c_str());
    const auto waiting = [&] {
        PGresult* r = PQexec(watcher, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
        // A failed query has no rows and counts as "not waiting yet", so the value is read only
        // when there is one.
        const bool some = PQntuples(r) == 1 && std::stoi(PQgetvalue(r, 0, 0)) > 0;
        PQclear(r);
        return some;
    };
    // The order matters: the quick collector may start only once the slow one is blocked with its
    // event already inserted. Otherwise the quick event could simply be the earlier one and the
    // test would prove nothing.
    EXPECT_TRUE(bina::test::waitUntil(waiting, std::chrono::seconds(30)));

    ASSERT_GT(quick.add(callOn("loja2", "21987654321")), 0) << quick.problem().toStdString();
    const std::vector<EventRow> seen = reader.eventsAfter(before, 100, &error);
    // Only the quick collector's event is visible, as the slow one's transaction has not
    // committed.
    ASSERT_EQ(seen.size(), 1u) << error.toStdString();
    EXPECT_EQ(seen[0].boardId, QStringLiteral("loja2"));

    finally.run();
    // Reads on from the later event. The late one still has to appear, so its position in the
    // stream must follow its commit and not the moment it was inserted.
    const std::vector<EventRow> after = reader.eventsAfter(seen[0].id, 100, &error);
    ASSERT_EQ(after.size(), 1u) << error.toStdString();
    EXPECT_EQ(after[0].boardId, QStringLiteral("loja1"));
    EXPECT_EQ(after[0].number, QStringLiteral("4832221100"));
    PQfinish(watcher);
    PQfinish(holder);
}
