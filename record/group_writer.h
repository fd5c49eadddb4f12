#pragma once

#include "record/record_types.h"

#include <chrono>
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
// disk and a busy board makes fewer, larger transactions. A commit that leaves events waiting
// (the file refused them) is tried again every `retry` until one succeeds, with or without new
// hand-overs, so what waits on it is never held up for longer than the file refuses.
class GroupWriter {
public:
    // What to run once a hand-over's events are committed: their rows, in the order handed over.
    using Committed = std::function<void(const std::vector<EventRow>& rows)>;
    struct HandOver {
        std::vector<NewEvent> events;
        Committed then;
    };
    // Commits the hand-overs (none: only what still waits); false while events are left waiting.
    using Commit = std::function<bool(std::vector<HandOver> handOvers)>;

    // A hand-over waits while more than `maxQueuedEvents` are queued (a disk slower than the line).
    GroupWriter(Commit commit, std::size_t maxQueuedEvents, std::chrono::milliseconds retry);
    ~GroupWriter();
    GroupWriter(const GroupWriter&) = delete;
    GroupWriter& operator=(const GroupWriter&) = delete;

    void push(HandOver handOver);
    // Returns once everything handed over before the call has been through a commit (committed,
    // or left waiting by a commit that failed).
    void drain();
    // Commits what is queued, then stops; later hand-overs are committed on the caller's thread.
    void finish();

private:
    void run();

    const Commit commit_;
    const std::size_t maxQueued_;
    const std::chrono::milliseconds retry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::condition_variable idle_;
    std::deque<HandOver> queue_;
    std::size_t queuedEvents_ = 0;
    bool busy_ = false;
    bool waiting_ = false;  // the last commit left events waiting
    bool stopping_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace bina::record
