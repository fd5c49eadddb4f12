#pragma once

#include "component/remote/remote_protocol.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace bina::remote {

// The one request the window's thread waits for at a time, and what ends the wait: the board's
// answer or a reason there will be none, reported from the network thread.
class ReplyWaiter {
public:
    enum class Outcome { Answered, Malformed, TimedOut, Refused, BoardDown, BrokerLost };
    struct Result {
        Outcome outcome = Outcome::TimedOut;
        Reply reply;
        QString why;  // Malformed: what was wrong with the answer
    };

    ReplyWaiter();

    // Correlation data for a request no one waits for; never equal to a waited one.
    QByteArray newId();
    // The correlation data of the next waited request; forgets the one before.
    QByteArray begin();
    Result wait(std::chrono::milliseconds timeout);

    // Network thread. answer() is false when `id` is not the awaited request (a late answer).
    bool answer(const QByteArray& id, const Reply& reply);
    bool malformed(const QByteArray& id, const QString& why);
    // The request cannot be answered (refused by the broker, no board to take it).
    void end(const QByteArray& id, Outcome outcome);
    // Ends the current wait, whichever request it is for.
    void abandon(Outcome outcome);

private:
    void finish(std::unique_lock<std::mutex>& lock, Result result);

    const QByteArray prefix_;  // tells this client's requests from any other's after a restart
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
    QByteArray current_;
    std::optional<Result> result_;
};

}  // namespace bina::remote
