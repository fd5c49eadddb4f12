// The collector's store on a real PostgreSQL: what two collectors sharing the boards' events do
// to each other when they store the same events at once.
#include "postgres_server.h"

#include "collector/central_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>

using namespace bina::collector;
using bina::test::PostgresServer;
using bina::test::readFile;

namespace {

constexpr int kEvents = 2000;

// A board's calls of five events each: ring, caller ID, ring, answer, end.
std::vector<EventRow> calls(const QString& board)
{
    const char* types[] = {"ring", "callerid", "ring", "answer", "end"};
    std::vector<EventRow> rows;
    for (int id = 1; id <= kEvents; ++id) {
        EventRow r;
        r.board = board;
        r.id = id;
        r.port = id % 8 + 1;
        r.callId = (id + 4) / 5;
        r.type = QString::fromLatin1(types[(id - 1) % 5]);
        r.timeUtc = QStringLiteral("2026-12-25T10:%1:%2.000Z").arg(id / 60 % 60, 2, 10, QChar(u'0')).arg(id % 60, 2, 10, QChar(u'0'));
        r.rings = (id - 1) % 5 >= 2 ? 2 : 1;
        if ((id - 1) % 5 >= 1) {
            r.number = r.national = QStringLiteral("11955%1").arg(r.callId, 6, 10, QChar(u'0'));
            r.e164 = QStringLiteral("+55") + r.national;
            r.kind = QStringLiteral("mobile");
            r.signalling = QStringLiteral("fsk");
        }
        r.answered = (id - 1) % 5 >= 3;
        r.payload = QByteArrayLiteral("{}");
        rows.push_back(r);
    }
    return rows;
}

class CentralStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(database.problem(), "");
        password = QString::fromStdString(readFile(database.passwordFile())).trimmed();
        pg = PQconnectdb((database.url() + "&password=" + password.toStdString()).c_str());
        ASSERT_EQ(PQstatus(pg), CONNECTION_OK) << PQerrorMessage(pg);
    }
    void TearDown() override { PQfinish(pg); }
    std::string value(const std::string& sql)
    {
        PGresult* r = PQexec(pg, sql.c_str());
        const std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "?";
        PQclear(r);
        return out;
    }

    PostgresServer database;
    QString password;
    PGconn* pg = nullptr;
};

// Two collectors store the same board's events at the same time, one in the order they came and
// the other the other way round (a redelivery against a page read back): both commit, without a
// deadlock turning a whole batch away, and every event and call is there once with its facts.
TEST_F(CentralStoreTest, TwoCollectorsStoringTheSameEventsAtOnceBothCommit)
{
    const QString url = QString::fromStdString(database.url());
    CentralStore first(url, password, QStringLiteral("rede")), second(url, password, QStringLiteral("rede"));
    QString error;
    ASSERT_TRUE(first.open(&error)) << error.toStdString();
    ASSERT_TRUE(second.open(&error)) << error.toStdString();
    for (const QString& board : {QStringLiteral("loja1"), QStringLiteral("loja2"), QStringLiteral("loja3")}) {
        SCOPED_TRACE(board.toStdString());
        const std::vector<EventRow> forward = calls(board);
        std::vector<EventRow> backward(forward.rbegin(), forward.rend());
        std::latch ready(2);
        QString firstError, secondError;
        std::optional<BoardMarks> firstMarks, secondMarks;
        std::thread other([&] {
            ready.arrive_and_wait();
            secondMarks = second.store(backward, {}, &secondError);
        });
        ready.arrive_and_wait();
        firstMarks = first.store(forward, {}, &firstError);
        other.join();
        EXPECT_TRUE(firstMarks) << firstError.toStdString();
        EXPECT_TRUE(secondMarks) << secondError.toStdString();
        const std::string where = "organisation = 'rede' AND board = '" + board.toStdString() + "'";
        EXPECT_EQ(value("SELECT count(*) FROM events WHERE " + where), std::to_string(kEvents));
        EXPECT_EQ(value("SELECT count(*) FROM calls WHERE " + where), std::to_string(kEvents / 5));
        // Every call whole: answered, ended, its number and two rings, whichever order stored it.
        EXPECT_EQ(value("SELECT count(*) FROM calls WHERE " + where + " AND answered AND NOT missed AND ended IS NOT "
                        "NULL AND rings = 2 AND national = '11955' || lpad(call_id::text, 6, '0') AND started < ended"),
                  std::to_string(kEvents / 5));
        EXPECT_EQ(value("SELECT complete_through FROM boards WHERE " + where), std::to_string(kEvents));
    }
}

}  // namespace
