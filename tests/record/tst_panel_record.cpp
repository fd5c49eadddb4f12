// What the call panel asks of the record: answered / missed / open calls, paging, reports,
// missed calls marked returned, and users with hashed passwords.
#include "record/call_record.h"
#include "record/sqlite_connection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bina::record;

namespace {

// Local time is America/Sao_Paulo (UTC-3, set by the test's CMake entry): 12:00 UTC is 09:00.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

enum class Kind { Answered, Missed, Open };

class PanelRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        record_ = CallRecord::open(dir_.filePath(QStringLiteral("calls.sqlite")), &error);
        ASSERT_TRUE(record_) << error.toStdString();
    }

    // One call of its kind, committed; its id.
    std::int64_t addCall(int port, const char* number, Kind kind, int minutesAfterNoon)
    {
        const CallHandle handle = CallRecord::newCall();
        CallRow state;
        state.boardId = QStringLiteral("loja");
        state.port = port;
        state.startUtc = kNoon.addSecs(60 * minutesAfterNoon);
        state.number = QString::fromLatin1(number);
        state.signalling = QStringLiteral("dtmf");
        state.rings = 2;
        std::vector<NewEvent> events{{handle, state, EventType::CallerId, state.startUtc}};
        if (kind == Kind::Answered) {
            state.answeredUtc = state.startUtc.addSecs(5);
            events.push_back({handle, state, EventType::Answer, state.answeredUtc});
        }
        if (kind != Kind::Open) {
            state.endUtc = state.startUtc.addSecs(30);
            events.push_back({handle, state, EventType::CallEnd, state.endUtc});
        }
        std::vector<EventRow> committed;
        EXPECT_TRUE(record_->append(events, &committed));
        return committed.front().callId;
    }

    std::vector<std::int64_t> ids(const CallQuery& query) const
    {
        std::vector<std::int64_t> out;
        for (const CallRow& row : record_->findCalls(query))
            out.push_back(row.id);
        return out;
    }

    QTemporaryDir dir_;
    std::unique_ptr<CallRecord> record_;
};

}  // namespace

TEST_F(PanelRecord, OutcomesPagingAndCounts)
{
    const auto a = addCall(1, "1133224455", Kind::Answered, 0);
    const auto m1 = addCall(1, "1133224455", Kind::Missed, 10);
    const auto m2 = addCall(2, "21987654321", Kind::Missed, 20);
    const auto open = addCall(2, "4832221100", Kind::Open, 30);
    using O = CallQuery::Outcome;
    struct Case {
        O outcome;
        bool notReturned;
        std::vector<std::int64_t> expected;  // newest first
    } cases[] = {
        {O::Any, false, {open, m2, m1, a}},
        {O::Answered, false, {a}},
        {O::Missed, false, {m2, m1}},
        {O::Open, false, {open}},
    };
    for (const Case& c : cases) {
        CallQuery query;
        query.outcome = c.outcome;
        query.notReturned = c.notReturned;
        EXPECT_EQ(ids(query), c.expected) << int(c.outcome);
        EXPECT_EQ(record_->countCalls(query), std::int64_t(c.expected.size())) << int(c.outcome);
    }
    CallQuery page;
    page.limit = 2;
    page.offset = 1;
    EXPECT_EQ(ids(page), (std::vector<std::int64_t>{m2, m1}));
    EXPECT_EQ(record_->countCalls(page), 4);
    page.offset = 4;
    EXPECT_TRUE(ids(page).empty());
}

TEST_F(PanelRecord, ANumberIsFoundByAnySpellingOrByItsLastDigits)
{
    const auto florianopolis = addCall(1, "4832221100", Kind::Answered, 0);
    const auto saoPaulo = addCall(2, "1132221100", Kind::Missed, 10);
    const auto other = addCall(2, "1133224455", Kind::Missed, 20);
    const auto police = addCall(1, "190", Kind::Answered, 30);
    const auto notPlaced = addCall(1, "9001100", Kind::Answered, 40);
    struct Case {
        const char* typed;
        bool ending;
        std::optional<int> port;
        const char* areaCode;
        std::vector<std::int64_t> expected;  // newest first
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
        EXPECT_EQ(record_->countCalls(query), std::int64_t(c.expected.size())) << c.typed;
    }
}

TEST_F(PanelRecord, OnlyMissedCallsAreMarkedReturnedAndTheFirstMarkStays)
{
    const auto answered = addCall(1, "1133224455", Kind::Answered, 0);
    const auto missed = addCall(1, "1133224455", Kind::Missed, 10);
    const auto open = addCall(2, "4832221100", Kind::Open, 20);
    QString error;
    EXPECT_FALSE(record_->markReturned(answered, QStringLiteral("rita"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(record_->markReturned(open, QStringLiteral("rita"), &error));
    EXPECT_FALSE(record_->markReturned(9999, QStringLiteral("rita"), &error));
    ASSERT_TRUE(record_->markReturned(missed, QStringLiteral("rita"), &error)) << error.toStdString();
    ASSERT_TRUE(record_->markReturned(missed, QStringLiteral("ana"), &error));
    const auto row = record_->call(missed);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->returnedBy, QStringLiteral("rita"));
    EXPECT_TRUE(row->returnedUtc.isValid());
    CallQuery waiting;
    waiting.outcome = CallQuery::Outcome::Missed;
    waiting.notReturned = true;
    EXPECT_TRUE(ids(waiting).empty());
}

TEST_F(PanelRecord, ReportCountsHoursDaysPortsAndTopCallers)
{
    addCall(1, "1133224455", Kind::Answered, 0);
    addCall(1, "(11) 3322-4455", Kind::Missed, 70);
    addCall(2, "1133224455", Kind::Missed, 80);
    addCall(2, "21987654321", Kind::Answered, 90);
    addCall(2, "", Kind::Open, 100);
    ASSERT_TRUE(record_->setContact(QStringLiteral("1133224455"), QStringLiteral("Maria")));
    CallQuery all;
    const CallReport report = record_->report(all);
    EXPECT_EQ(report.total, 5);
    EXPECT_EQ(report.answered, 2);
    EXPECT_EQ(report.missed, 2);
    using Hours = std::vector<std::pair<int, std::int64_t>>;
    EXPECT_EQ(report.perHour, (Hours{{9, 1}, {10, 4}}));
    EXPECT_EQ(report.perPort, (Hours{{1, 2}, {2, 3}}));
    EXPECT_EQ(report.perPortAnswered, (Hours{{1, 1}, {2, 1}}));
    EXPECT_EQ(report.perPortMissed, (Hours{{1, 1}, {2, 1}}));
    ASSERT_EQ(report.perDay.size(), 1u);
    EXPECT_EQ(report.perDay[0].first, QStringLiteral("2026-03-14"));
    // Spellings of one number count as one caller; a call without a number is no caller.
    ASSERT_EQ(report.topCallers.size(), 2u);
    EXPECT_EQ(report.topCallers[0].calls, 3);
    EXPECT_EQ(report.topCallers[1].number, QStringLiteral("21987654321"));
    CallQuery port1;
    port1.port = 1;
    EXPECT_EQ(record_->report(port1).total, 2);
    CallQuery missedOnly;
    missedOnly.outcome = CallQuery::Outcome::Missed;
    const CallReport missed = record_->report(missedOnly);
    EXPECT_EQ(missed.perPort, (Hours{{1, 1}, {2, 1}}));
    EXPECT_TRUE(missed.perPortAnswered.empty());
}

TEST_F(PanelRecord, UsersKeepOnlyAHashAndCheckTheirPasswords)
{
    QString error;
    ASSERT_TRUE(record_->setUser(QStringLiteral("rita"), QStringLiteral("recepcao"), "senha da rita", &error))
        << error.toStdString();
    ASSERT_TRUE(record_->setUser(QStringLiteral("ana"), QStringLiteral("admin"), "outra", &error));
    struct Refused {
        const char* name;
        const char* role;
        QByteArray password;
    } refused[] = {
        {"", "admin", "x"}, {"com espaço", "admin", "x"}, {"joao", "chefe", "x"}, {"joao", "admin", ""},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(record_->setUser(QString::fromUtf8(r.name), QString::fromLatin1(r.role), r.password, &error))
            << r.name;
        EXPECT_FALSE(error.isEmpty());
    }
    const auto rita = record_->checkPassword(QStringLiteral("rita"), "senha da rita");
    ASSERT_TRUE(rita);
    EXPECT_EQ(rita->role, QStringLiteral("recepcao"));
    EXPECT_FALSE(record_->checkPassword(QStringLiteral("rita"), "senha da ana"));
    EXPECT_FALSE(record_->checkPassword(QStringLiteral("rita"), ""));
    EXPECT_FALSE(record_->checkPassword(QStringLiteral("ninguem"), "senha da rita"));

    // The file holds a memory-hard hash, never the password.
    {
        Connection raw(dir_.filePath(QStringLiteral("calls.sqlite")), false);
        Statement s(raw, "SELECT password_hash FROM users WHERE name = 'rita'");
        ASSERT_TRUE(s.step());
        EXPECT_TRUE(s.text(0).startsWith(QLatin1String("$argon2id$"))) << s.text(0).toStdString();
        EXPECT_FALSE(s.text(0).contains(QLatin1String("senha da rita")));
    }
    // A new password replaces the old one; removing ends the user.
    ASSERT_TRUE(record_->setUser(QStringLiteral("rita"), QStringLiteral("admin"), "nova", &error));
    EXPECT_FALSE(record_->checkPassword(QStringLiteral("rita"), "senha da rita"));
    EXPECT_EQ(record_->checkPassword(QStringLiteral("rita"), "nova")->role, QStringLiteral("admin"));
    EXPECT_EQ(record_->users().size(), 2u);
    EXPECT_TRUE(record_->removeUser(QStringLiteral("rita"), &error));
    EXPECT_FALSE(record_->removeUser(QStringLiteral("rita"), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(record_->user(QStringLiteral("rita")));
}
