// The blocking decision over the record's rules: what matches, what wins, and when.
#include "component/softboard/block_rules.h"

#include <gtest/gtest.h>

namespace bina::softboard {
namespace {

using record::CallRule;
using record::RuleList;

const numbers::LocalArea kArea{QStringLiteral("BR"), QStringLiteral("48")};
// 2026-12-21 is a Monday.
const QDateTime kMondayNoon(QDate(2026, 12, 21), QTime(12, 0), Qt::LocalTime);

CallRule rule(RuleList list, const char* value, int id, const char* hours = "", const char* days = "")
{
    QString error;
    auto made = record::makeRule(list, QString::fromUtf8(value), {}, QString::fromUtf8(hours),
                                 QString::fromUtf8(days), kArea, &error);
    EXPECT_TRUE(made) << error.toStdString();
    made->id = id;
    return *made;
}

Caller caller(const char* number, const char* reason = "")
{
    Caller c;
    c.number = QString::fromUtf8(number);
    c.parsed = numbers::parseNumber(c.number, kArea);
    c.withheld = QLatin1String(reason) == QLatin1String("private");
    c.unavailable = QLatin1String(reason) == QLatin1String("unavailable");
    return c;
}

// The id of the rule that blocks, 0 for none.
int blockedBy(const RuleSet& rules, const Caller& who, bool allowContacts = false, const QDateTime& at = kMondayNoon)
{
    const CallRule* rule = rules.decide(who, allowContacts, at);
    return rule ? static_cast<int>(rule->id) : 0;
}

TEST(BlockRules, EachKindOfRuleBlocksWhatItNamesAndNothingElse)
{
    const RuleSet rules({rule(RuleList::Block, "0303*", 1), rule(RuleList::Block, "3224*", 2),
                         rule(RuleList::Block, "(21) 2222-3333", 3), rule(RuleList::Block, "privado", 4),
                         rule(RuleList::Block, "indisponivel", 5), rule(RuleList::Block, "cobranca", 6),
                         rule(RuleList::Block, "11*", 7), rule(RuleList::Block, "119*", 8)},
                        {});
    struct Case {
        const char* number;
        const char* reason;
        int rule;
    };
    const Case cases[] = {
        {"03031234567", "", 1},
        {"0303 123 4567", "", 1},
        // The same digits inside a number are not its start.
        {"4832241100", "", 0},
        {"1133224455", "", 7},
        {"3224-0000", "", 0},  // 48 3224-0000 as dialled: starts with 48
        {"+55 21 2222-3333", "", 3},
        {"021 2222 3333", "", 3},
        {"2122223334", "", 0},
        {"", "private", 4},
        {"", "unavailable", 5},
        {"03041234567", "", 6},
        // The longest prefix names the call.
        {"11987654321", "", 8},
        {"4832221100", "", 0},
        {"5548", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blockedBy(rules, caller(c.number, c.reason)), c.rule) << c.number << c.reason;
}

TEST(BlockRules, AllowBeatsBlockAndContactsAreAllowedWhenAsked)
{
    const RuleSet rules({rule(RuleList::Block, "48*", 1), rule(RuleList::Allow, "+55 48 3222-1100", 2),
                         rule(RuleList::Block, "4832221100", 3), rule(RuleList::Allow, "0800*", 4),
                         rule(RuleList::Block, "gratuito", 5)},
                        {QStringLiteral("+554833334444")});
    EXPECT_EQ(blockedBy(rules, caller("3222-1100")), 0);
    EXPECT_EQ(blockedBy(rules, caller("4832221101")), 1);
    EXPECT_EQ(blockedBy(rules, caller("08007654321")), 0);
    EXPECT_EQ(blockedBy(rules, caller("(48) 3333-4444")), 1);
    EXPECT_EQ(blockedBy(rules, caller("(48) 3333-4444"), true), 0);
}

TEST(BlockRules, ATimeWindowRuleBlocksOnlyInsideItsWindow)
{
    const RuleSet rules({rule(RuleList::Block, "indisponivel", 1, "18:00-08:00", "seg-sex"),
                         rule(RuleList::Allow, "0303*", 2, "09:00-10:00"), rule(RuleList::Block, "0303*", 3)},
                        {});
    const auto at = [](int day, int hour) { return QDateTime(QDate(2026, 12, day), QTime(hour, 30), Qt::LocalTime); };
    struct Case {
        QDateTime when;
        int unavailable;
        int telemarketing;
    };
    const Case cases[] = {
        {at(21, 19), 1, 3}, {at(22, 7), 1, 3}, {at(22, 12), 0, 3}, {at(22, 9), 0, 0}, {at(26, 20), 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when.toString().toStdString());
        EXPECT_EQ(blockedBy(rules, caller("", "unavailable"), false, c.when), c.unavailable);
        EXPECT_EQ(blockedBy(rules, caller("03031234567"), false, c.when), c.telemarketing);
    }
}

}  // namespace
}  // namespace bina::softboard
