// The board turns away the calls the record's rules block, on the ports that hang up on them.
#include "board_fixture.h"

#include "component/return_codes.h"
#include "record/call_record.h"

#include <gtest/gtest.h>

namespace bina::softboard {
namespace {

using record::CallRow;
using record::RuleList;
using testing::BoardFolder;
using testing::callSpec;
using testing::waitFor;

// Simulated port 1 calls, in order: 1133224455, 21987654321, a withheld number, 4832221100, ...
constexpr const char* kSecondCaller = "21987654321";

void addRules(const QString& path, const std::vector<std::pair<RuleList, const char*>>& rules,
              const std::vector<const char*>& contacts = {})
{
    QString error;
    auto record = record::CallRecord::open(path, &error);
    ASSERT_TRUE(record) << error.toStdString();
    for (const auto& [list, value] : rules) {
        const auto rule = record::makeRule(list, QString::fromUtf8(value), QStringLiteral("teste"), {}, {}, {}, &error);
        ASSERT_TRUE(rule) << error.toStdString();
        ASSERT_TRUE(record->addRule(*rule, &error)) << error.toStdString();
    }
    for (const char* number : contacts)
        ASSERT_TRUE(record->setContact(QString::fromUtf8(number), QStringLiteral("Contato")));
}

std::vector<CallRow> endedCalls(const record::CallRecord& record)
{
    std::vector<CallRow> ended;
    for (const CallRow& call : record.recentCalls(0)) {
        if (call.endUtc.isValid())
            ended.insert(ended.begin(), call);  // oldest first
    }
    return ended;
}

struct Blocked {
    short port;
    QString number;
    QString rule;
};

TEST(BoardBlocking, ABlockedCallIsAnsweredAndHungUpAtOnceAndRecordedWithItsRule)
{
    BoardFolder folder;
    folder.writeSettings("[board]\nports=1\n[port1]\nsource=sim\nblock=hangup\n[block]\nhold_ms=200\n");
    addRules(folder.recordPath(), {{RuleList::Block, "21*"}, {RuleList::Block, "privado"},
                                   {RuleList::Block, "3322*"}});  // inside 1133224455: never its start
    SoftBoard::Options options;
    options.speed = 0;
    options.beforeAudio = [](SoftBoard& board) { board.IdleStart(1); };
    SoftBoard board(options);
    testing::EventRecorder seen(board);
    std::vector<Blocked> blocked;
    QObject::connect(&board, &SoftBoard::OnCallBlocked, [&](short port, const QString& number, const QString& rule) {
        blocked.push_back({port, number, rule});
    });
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return endedCalls(*board.record()).size() >= 4 && blocked.size() >= 2; }));
    board.EndRamalix();

    const std::vector<CallRow> calls = endedCalls(*board.record());
    EXPECT_EQ(calls[0].number, QStringLiteral("1133224455"));
    EXPECT_FALSE(calls[0].blocked);
    EXPECT_TRUE(calls[0].missed());
    EXPECT_EQ(calls[1].number, QString::fromLatin1(kSecondCaller));
    EXPECT_TRUE(calls[1].blocked);
    EXPECT_EQ(calls[1].blockRule, QStringLiteral("21*"));
    EXPECT_GT(calls[1].blockRuleId, 0);
    EXPECT_FALSE(calls[1].answered());
    EXPECT_FALSE(calls[1].missed());
    // Answered at the caller ID, so the line stopped ringing: an unblocked call rings on.
    EXPECT_LT(calls[1].rings, calls[0].rings);
    EXPECT_EQ(calls[2].reason, QStringLiteral("private"));
    EXPECT_EQ(calls[2].blockRule, QStringLiteral("privado"));
    EXPECT_FALSE(calls[3].blocked);

    ASSERT_GE(blocked.size(), 2u);
    EXPECT_EQ(blocked[0].port, 1);
    EXPECT_EQ(blocked[0].number, QString::fromLatin1(kSecondCaller));
    EXPECT_EQ(blocked[0].rule, QStringLiteral("21*"));
    EXPECT_EQ(blocked[1].number, QStringLiteral("PRIVADO"));
    // The window heard the blocked call's caller ID as any other.
    bool heard = false;
    for (const auto& e : seen.events)
        heard = heard || (e.kind == 'C' && e.number == QString::fromLatin1(kSecondCaller));
    EXPECT_TRUE(heard);

    std::vector<record::EventType> types;
    for (const auto& e : board.record()->eventsAfter(0, 0)) {
        if (e.callId == calls[1].id)
            types.push_back(e.type);
    }
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], record::EventType::CallerId);
    EXPECT_EQ(types[1], record::EventType::Blocked);
    EXPECT_EQ(types.back(), record::EventType::CallEnd);
}

TEST(BoardBlocking, CallsRingThroughWhenAllowedOrWhenBlockingIsOff)
{
    struct Case {
        const char* what;
        QByteArray settings;
        std::vector<std::pair<RuleList, const char*>> rules;
        std::vector<const char*> contacts;
        bool blocked;
    };
    const QByteArray hangUp = "[board]\nports=1\n[port1]\nsource=sim\nblock=hangup\n";
    const Case cases[] = {
        {"blocked", hangUp, {{RuleList::Block, "21*"}}, {}, true},
        {"allowed", hangUp, {{RuleList::Block, "21*"}, {RuleList::Allow, "+55 21 98765-4321"}}, {}, false},
        {"contact allowed", hangUp + "[block]\nallow_contacts=true\n", {{RuleList::Block, "21*"}}, {"(21) 98765-4321"},
         false},
        {"contact not allowed", hangUp, {{RuleList::Block, "21*"}}, {"(21) 98765-4321"}, true},
        {"blocking off", hangUp + "[block]\nenabled=false\n", {{RuleList::Block, "21*"}}, {}, false},
        {"port off", "[board]\nports=1\n[port1]\nsource=sim\nblock=off\n", {{RuleList::Block, "21*"}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardFolder folder;
        folder.writeSettings(c.settings);
        addRules(folder.recordPath(), c.rules, c.contacts);
        SoftBoard::Options options;
        options.speed = 0;
        SoftBoard board(options);
        ASSERT_EQ(board.StartRamalix(), code::kSuccess);
        ASSERT_TRUE(waitFor([&] { return endedCalls(*board.record()).size() >= 2; }));
        board.EndRamalix();
        const CallRow second = endedCalls(*board.record())[1];
        EXPECT_EQ(second.number, QString::fromLatin1(kSecondCaller));
        EXPECT_EQ(second.blocked, c.blocked);
    }
}

TEST(BoardBlocking, ARecordingIsOnlyRecordedAsBlockedAndRingingWithoutCallerIdMeetsUnavailableRules)
{
    BoardFolder folder;
    const QString telemarketing =
        folder.writeCall(QStringLiteral("0303.wav"), callSpec(dsp::SimSignalling::Dtmf, "03031234567"));
    // FSK on a port listening for DTMF only: rings, and no caller ID.
    const QString silent =
        folder.writeCall(QStringLiteral("fsk.wav"), callSpec(dsp::SimSignalling::Bell202, "1133224455"));
    folder.writeSettings("[board]\nports=2\n[port1]\nsource=wav:" + telemarketing.toUtf8() +
                         "\nblock=hangup\n[port2]\nsource=wav:" + silent.toUtf8() + "\nblock=hangup\n");
    addRules(folder.recordPath(), {{RuleList::Block, "telemarketing"}, {RuleList::Block, "indisponivel"}});
    SoftBoard::Options options;
    options.speed = 0;
    SoftBoard board(options);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    ASSERT_TRUE(waitFor([&] { return endedCalls(*board.record()).size() == 2; }));
    for (const CallRow& call : endedCalls(*board.record())) {
        SCOPED_TRACE(call.port);
        EXPECT_TRUE(call.blocked);
        EXPECT_EQ(call.blockRule, call.port == 1 ? QStringLiteral("telemarketing") : QStringLiteral("indisponivel"));
        // Nothing to answer on a recording: it rang on to its end.
        EXPECT_EQ(call.rings, call.port == 1 ? 2 : 3);
    }
}

TEST(BoardBlocking, ARuleAddedWhileTheBoardRunsTakesEffectWithoutARestart)
{
    BoardFolder folder;
    folder.writeSettings("[board]\nports=1\n[port1]\nsource=sim\nblock=hangup\n");
    addRules(folder.recordPath(), {});
    SoftBoard::Options options;
    options.speed = 0;
    SoftBoard board(options);
    ASSERT_EQ(board.StartRamalix(), code::kSuccess);
    const auto callsFrom = [&](bool blocked) {
        int n = 0;
        for (const CallRow& call : endedCalls(*board.record()))
            n += call.number == QString::fromLatin1(kSecondCaller) && call.blocked == blocked;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return callsFrom(false) >= 1; }));
    // Another program (bina-history) adds the rule to the same file.
    addRules(folder.recordPath(), {{RuleList::Block, kSecondCaller}});
    ASSERT_TRUE(waitFor([&] { return callsFrom(true) >= 1; }));
}

}  // namespace
}  // namespace bina::softboard
