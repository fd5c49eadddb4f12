// The organisation's contacts and rules cut into retained pages and put together again, as the
// collector sends them and a board takes them: only a whole set of one version comes out.
#include "publish/central_pages.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace bina::publish;
using bina::record::CentralSet;

namespace {

const QString kRoot = QStringLiteral("bina/central");

CentralSet sampleSet(int contacts, std::int64_t version)
{
    CentralSet set;
    set.contactsVersion = version;
    set.rulesVersion = version + 100;
    for (int i = 0; i < contacts; ++i)
        set.contacts.push_back({QStringLiteral("(31) 3000-%1").arg(1000 + i), QStringLiteral("Contato número %1").arg(i)});
    QString error;
    for (const char* value : {"0303*", "(21) 98765-4321", "privado"}) {
        auto rule = bina::record::makeRule(bina::record::RuleList::Block, QString::fromLatin1(value), "motivo",
                                           "18:00-08:00", "seg-sex", {}, &error);
        EXPECT_TRUE(rule) << error.toStdString();
        rule->id = qint64(set.rules.size()) + 7;
        rule->createdUtc = QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC);
        set.rules.push_back(*rule);
    }
    return set;
}

std::optional<CentralSet> assemble(const std::vector<CentralMessage>& messages, const bina::numbers::LocalArea& area = {})
{
    CentralAssembler assembler(kRoot, area);
    for (const CentralMessage& m : messages) {
        QString error;
        EXPECT_TRUE(assembler.take(m.topic, m.payload, &error)) << m.topic.toStdString() << ": " << error.toStdString();
    }
    return assembler.complete();
}

// Pages stay within the size asked whatever the set's size, and the board gets the same set back.
TEST(CentralPages, PagesStayWithinTheirSizeAndMakeTheSameSetAgain)
{
    for (const auto& [contacts, pageBytes] : std::vector<std::pair<int, qsizetype>>{{0, 1024}, {1, 1024}, {300, 1024},
                                                                                    {300, 262144}}) {
        SCOPED_TRACE(testing::Message() << contacts << " contacts in pages of " << pageBytes);
        const CentralSet set = sampleSet(contacts, 5);
        const std::vector<CentralMessage> messages = centralMessages(kRoot, set, pageBytes);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().topic, "bina/central/index");  // last: every page is there before it
        for (const CentralMessage& m : messages)
            EXPECT_LE(m.payload.size(), pageBytes) << m.topic.toStdString();
        if (contacts == 300 && pageBytes == 1024) {
            EXPECT_GT(messages.size(), 10u);
        }
        const std::optional<CentralSet> back = assemble(messages);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->contactsVersion, 5);
        EXPECT_EQ(back->rulesVersion, 105);
        ASSERT_EQ(back->contacts.size(), set.contacts.size());
        for (std::size_t i = 0; i < set.contacts.size(); ++i) {
            EXPECT_EQ(back->contacts[i].number, set.contacts[i].number);
            EXPECT_EQ(back->contacts[i].name, set.contacts[i].name);
        }
        ASSERT_EQ(back->rules.size(), set.rules.size());
        for (std::size_t i = 0; i < set.rules.size(); ++i) {
            EXPECT_EQ(back->rules[i].id, set.rules[i].id);
            EXPECT_EQ(back->rules[i].text(), set.rules[i].text());
            EXPECT_EQ(back->rules[i].key, set.rules[i].key);
            EXPECT_EQ(back->rules[i].reason, "motivo");
            EXPECT_EQ(back->rules[i].createdUtc, set.rules[i].createdUtc);
        }
    }
}

// A number rule written without an area code is made again with the board's.
TEST(CentralPages, RulesAreMadeAgainWithTheBoardsAreaCode)
{
    CentralSet set;
    QString error;
    auto rule = bina::record::makeRule(bina::record::RuleList::Block, "3222-1100", {}, {}, {}, {}, &error);
    ASSERT_TRUE(rule);
    rule->id = 1;
    set.rules.push_back(*rule);
    const auto back = assemble(centralMessages(kRoot, set, 4096), {QStringLiteral("BR"), QStringLiteral("48")});
    ASSERT_TRUE(back && back->rules.size() == 1);
    EXPECT_EQ(back->rules[0].key, "+554832221100");
}

// Until the index and every page it names agree on the versions, there is no set.
TEST(CentralPages, OnlyAWholeSetOfOneVersionComesOut)
{
    const std::vector<CentralMessage> old = centralMessages(kRoot, sampleSet(60, 1), 1024);
    const std::vector<CentralMessage> now = centralMessages(kRoot, sampleSet(60, 2), 1024);
    ASSERT_EQ(old.size(), now.size());
    ASSERT_GE(now.size(), 4u);
    const struct {
        const char* what;
        std::function<void(CentralAssembler&)> feed;
        bool whole;
    } cases[] = {
        {"the index alone", [&](CentralAssembler& a) { QString e; a.take(now.back().topic, now.back().payload, &e); }, false},
        {"a page missing",
         [&](CentralAssembler& a) {
             QString e;
             for (std::size_t i = 1; i < now.size(); ++i)
                 a.take(now[i].topic, now[i].payload, &e);
         },
         false},
        {"one page of the older set",
         [&](CentralAssembler& a) {
             QString e;
             for (std::size_t i = 0; i < now.size(); ++i)
                 a.take(now[i].topic, i == 1 ? old[i].payload : now[i].payload, &e);
         },
         false},
        {"the new index over the old pages, then the new pages",
         [&](CentralAssembler& a) {
             QString e;
             for (const auto& m : old)
                 a.take(m.topic, m.payload, &e);
             a.take(now.back().topic, now.back().payload, &e);
             for (std::size_t i = 0; i + 1 < now.size(); ++i)
                 a.take(now[i].topic, now[i].payload, &e);
         },
         true},
        {"a page cleared after the set was whole",
         [&](CentralAssembler& a) {
             QString e;
             for (const auto& m : now)
                 a.take(m.topic, m.payload, &e);
             a.take(now[0].topic, {}, &e);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CentralAssembler assembler(kRoot, {});
        c.feed(assembler);
        const auto set = assembler.complete();
        EXPECT_EQ(bool(set), c.whole);
        if (set) {
            EXPECT_EQ(set->contactsVersion, 2);
        }
    }
}

// A message that cannot be read is refused with a reason, and takes away what its topic held.
TEST(CentralPages, BadMessagesAreRefusedAndNothingOfThemIsKept)
{
    const std::vector<CentralMessage> whole = centralMessages(kRoot, sampleSet(2, 3), 4096);
    const QString rules = centralRulesTopic(kRoot, 0);
    const struct {
        QString topic;
        QByteArray payload;
    } cases[] = {
        {rules, "not json"},
        {rules, "[1,2]"},
        {rules, R"({"v":2,"version":103,"page":0,"rules":[]})"},
        {rules, R"({"v":1,"version":103,"page":1,"rules":[]})"},
        {rules, R"({"v":1,"version":"103","page":0,"rules":[]})"},
        {rules, R"({"v":1,"version":1e30,"page":0,"rules":[]})"},
        {rules, R"({"v":1,"version":103.5,"page":0,"rules":[]})"},
        {rules, R"({"v":1,"version":103,"page":0,"rules":[{"id":1,"list":"block","value":"abc"}]})"},
        {rules, R"({"v":1,"version":103,"page":0,"rules":[{"id":1,"list":"talvez","value":"0303*"}]})"},
        {rules, R"({"v":1,"version":103,"page":0,"rules":[{"id":0,"list":"block","value":"0303*"}]})"},
        {rules, R"({"v":1,"version":103,"page":0,"rules":[{"id":1,"list":"block","value":"0303*","hours":"25:00-26:00"}]})"},
        {centralContactsTopic(kRoot, 0), R"({"v":1,"version":3,"page":0,"contacts":[{"name":"sem número"}]})"},
        {centralContactsTopic(kRoot, 0), R"({"v":1,"version":3,"page":0,"contacts":[{"number":12,"name":"x"}]})"},
        {centralIndexTopic(kRoot), R"({"v":1,"contacts":{"version":3,"pages":-1},"rules":{"version":103,"pages":1}})"},
        {centralIndexTopic(kRoot), R"({"v":1,"contacts":{"version":3,"pages":1}})"},
        {QStringLiteral("bina/central/rules/x"), R"({})"},
        {QStringLiteral("bina/central/rules/01"), R"({})"},
        {QStringLiteral("bina/central/outro"), R"({})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic.toStdString() + " " + c.payload.toStdString());
        CentralAssembler assembler(kRoot, {});
        QString error;
        for (const auto& m : whole)
            ASSERT_TRUE(assembler.take(m.topic, m.payload, &error));
        ASSERT_TRUE(assembler.complete());
        error.clear();
        EXPECT_FALSE(assembler.take(c.topic, c.payload, &error));
        EXPECT_FALSE(error.isEmpty());
        if (c.topic == rules || c.topic == centralContactsTopic(kRoot, 0) || c.topic == centralIndexTopic(kRoot))
            EXPECT_FALSE(assembler.complete());
        else
            EXPECT_TRUE(assembler.complete());  // a topic it does not know takes nothing away
    }
}

}  // namespace
