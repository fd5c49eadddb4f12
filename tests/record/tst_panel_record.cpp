// What the call panel asks of the board's own file beyond the readers' shared table.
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

// What the panel reads and changes is held to the table of tests/collector/tst_readers.cpp, on
// this file and on the central database alike; what is the file's own stays here.
TEST_F(PanelRecord, TheFileKeepsOnlyAMemoryHardHashOfAPassword)
{
    QString error;
    ASSERT_TRUE(record_->setUser(QStringLiteral("rita"), QStringLiteral("recepcao"), "senha da rita", &error))
        << error.toStdString();
    Connection raw(dir_.filePath(QStringLiteral("calls.sqlite")), false);
    Statement s(raw, "SELECT password_hash FROM users WHERE name = 'rita'");
    ASSERT_TRUE(s.step());
    EXPECT_TRUE(s.text(0).startsWith(QLatin1String("$argon2id$"))) << s.text(0).toStdString();
    EXPECT_FALSE(s.text(0).contains(QLatin1String("senha da rita")));
}
