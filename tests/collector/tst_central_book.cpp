// The organisation's contacts and rules in a real PostgreSQL: written and read through the
// collector's own code, each change moving the version and waking whoever listens.
#include "postgres_server.h"

#include "collector/central_book.h"
#include "collector/central_schema.h"
#include "record/call_rules.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>

using namespace bina::collector;
using bina::test::PostgresServer;
using bina::test::readFile;

namespace {

class CentralBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(database.problem(), "");
        pg = connect();
        listener = connect();
        ASSERT_EQ(PQstatus(pg), CONNECTION_OK) << PQerrorMessage(pg);
        QString error;
        ASSERT_TRUE(ensureCentralSchema(pg, &error)) << error.toStdString();
        PQclear(PQexec(listener, "LISTEN bina_central"));
    }
    void TearDown() override
    {
        PQfinish(pg);
        PQfinish(listener);
    }
    PGconn* connect() const
    {
        std::string password = readFile(database.passwordFile());
        password.erase(password.find_last_not_of("\n") + 1);
        return PQconnectdb((database.url() + "&password=" + password).c_str());
    }
    // The organisations the listener was told about within a few seconds.
    std::vector<std::string> woken()
    {
        std::vector<std::string> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.empty() && std::chrono::steady_clock::now() < until) {
            pollfd fd{PQsocket(listener), POLLIN, 0};
            ::poll(&fd, 1, 200);
            PQconsumeInput(listener);
            while (PGnotify* n = PQnotifies(listener)) {
                out.emplace_back(n->extra);
                PQfreemem(n);
            }
        }
        return out;
    }
    static bina::record::CallRule rule(const QString& value, const QString& reason, const QString& hours = {})
    {
        QString error;
        auto made = bina::record::makeRule(bina::record::RuleList::Block, value, reason, hours, {}, {}, &error);
        EXPECT_TRUE(made) << error.toStdString();
        return made.value_or(bina::record::CallRule{});
    }

    PostgresServer database;
    PGconn* pg = nullptr;
    PGconn* listener = nullptr;
};

TEST_F(CentralBookTest, ContactsAreOnePerNumberInAnySpellingAndEachChangeMovesTheVersion)
{
    CentralBook rede(pg, "rede"), outra(pg, "outra");
    QString error;
    ASSERT_TRUE(rede.setContact("(48) 3222-1100", "Padaria", &error)) << error.toStdString();
    EXPECT_EQ(woken(), std::vector<std::string>{"rede"});
    ASSERT_TRUE(rede.setContact("+55 48 3222-1100", "Padaria Nova", &error));
    ASSERT_TRUE(rede.setContact("0800 765 4321", "Banco", &error));
    EXPECT_FALSE(rede.setContact("sem número", "x", &error));
    EXPECT_FALSE(error.isEmpty());

    auto contacts = rede.contacts(&error);
    ASSERT_TRUE(contacts);
    ASSERT_EQ(contacts->size(), 2u);
    EXPECT_EQ(contacts->at(0).name, "Banco");
    EXPECT_EQ(contacts->at(1).name, "Padaria Nova");
    EXPECT_EQ(contacts->at(1).number, "+55 48 3222-1100");
    EXPECT_EQ(rede.versions(&error), (CentralVersions{3, 0}));
    // Another organisation's book is its own.
    EXPECT_TRUE(outra.contacts(&error)->empty());
    EXPECT_EQ(outra.versions(&error), (CentralVersions{0, 0}));

    EXPECT_TRUE(rede.removeContact("48 32221100", &error)) << error.toStdString();
    EXPECT_FALSE(rede.removeContact("48 32221100", &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(rede.contacts(&error)->size(), 1u);
    EXPECT_EQ(rede.versions(&error), (CentralVersions{4, 0}));
}

TEST_F(CentralBookTest, RulesKeepTheirIdAndWindowAndEachChangeMovesTheVersion)
{
    CentralBook rede(pg, "rede");
    QString error;
    const auto prefix = rede.addRule(rule("0303*", "telemarketing"), &error);
    ASSERT_TRUE(prefix) << error.toStdString();
    EXPECT_EQ(woken(), std::vector<std::string>{"rede"});
    const auto night = rede.addRule(rule("(48) 3222-1100", "", "18:00-08:00"), &error);
    ASSERT_TRUE(night);
    // The same rule again keeps its id and takes the new reason.
    EXPECT_EQ(rede.addRule(rule("0303*", "ligações de venda"), &error), prefix);

    const auto rules = rede.rules(&error);
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->size(), 2u);
    EXPECT_EQ(rules->at(0).id, *prefix);
    EXPECT_EQ(rules->at(0).reason, "ligações de venda");
    EXPECT_EQ(rules->at(0).target, bina::record::RuleTarget::Prefix);
    EXPECT_EQ(rules->at(0).key, "0303");
    EXPECT_EQ(rules->at(1).key, "+554832221100");
    EXPECT_EQ(rules->at(1).window.startMinute, 18 * 60);
    EXPECT_EQ(rules->at(1).window.endMinute, 8 * 60);
    EXPECT_TRUE(rules->at(1).createdUtc.isValid());
    EXPECT_EQ(rede.versions(&error), (CentralVersions{0, 3}));

    EXPECT_TRUE(rede.removeRule(*prefix, &error));
    EXPECT_FALSE(rede.removeRule(*prefix, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(rede.rules(&error)->size(), 1u);
    EXPECT_EQ(rede.versions(&error), (CentralVersions{0, 4}));

    // The schema is made once: a second collector's start leaves the rules alone.
    ASSERT_TRUE(ensureCentralSchema(pg, &error)) << error.toStdString();
    EXPECT_EQ(rede.rules(&error)->size(), 1u);
}

}  // namespace
