#pragma once

#include "collector/central_store.h"
#include "record/call_record.h"

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace bina::test {

class PostgresServer;

// Calls put into a test's central database the way they get there from the shops: each board's
// own record commits the events, the collector's store takes them from the payloads the board
// publishes.
class CentralCalls {
public:
    CentralCalls(const PostgresServer& server, const QString& organisation);
    // Empty when the store opened; otherwise why not.
    const QString& problem() const { return problem_; }

    // Commits `events` in their board's record (state.boardId) and stores them centrally; the
    // call's id in the central database (-1 when something failed).
    std::int64_t add(const std::vector<record::NewEvent>& events);
    // Stores rows a board's record already committed; the call's central id.
    std::int64_t store(const std::vector<record::EventRow>& committed);

private:
    std::int64_t centralId(const QString& board, std::int64_t callId) const;

    std::string info_;
    QString organisation_;
    collector::CentralStore store_;
    QTemporaryDir dir_;
    std::map<QString, std::unique_ptr<record::CallRecord>> boards_;
    QString problem_;
};

// The server's password (the first line of its password file).
QString postgresPassword(const PostgresServer& server);

}  // namespace bina::test
