#pragma once

#include "record/record_types.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bina::record {

// The board's writes on a thread of their own: whatever the workers have handed over by the time
// a commit can start goes into that one commit (group commit), so the workers never wait for the
// disk and a busy board makes fewer, larger transactions. After each commit (or failed attempt)
// the hand-overs' `then` run in the order they came, on this thread.
class GroupWriter {
public:
    using Commit = std::function<void(std::vector<NewEvent> events)>;
    struct HandOver {
        std::vector<NewEvent> events;
        std::function<void()> then;
    };

    // A hand-over waits while more than `maxQueuedEvents` are queued (a disk slower than the line).
    GroupWriter(Commit commit, std::size_t maxQueuedEvents);
    ~GroupWriter();
    GroupWriter(const GroupWriter&) = delete;
    GroupWriter& operator=(const GroupWriter&) = delete;

    void push(HandOver handOver);
    // Returns once everything handed over before the call is committed and told.
    void drain();
    // Commits what is queued, then stops; later hand-overs are committed on the caller's thread.
    void finish();

private:
    void run();

    const Commit commit_;
    const std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::condition_variable idle_;
    std::deque<HandOver> queue_;
    std::size_t queuedEvents_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace bina::record
