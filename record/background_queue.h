#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bina::record {

// One thread running posted tasks in order, and a periodic task when it has been idle for its
// period.
class BackgroundQueue {
public:
    using Task = std::function<void()>;

    BackgroundQueue();
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void post(Task task);
    // Runs `task` every `period` (the first time after one period); replaces an earlier one.
    void setPeriodic(Task task, std::chrono::milliseconds period);
    // Returns once every task posted before the call has run.
    void drain();
    // Runs what is queued (and what those tasks post), then stops the thread; later posts are
    // dropped. The destructor does this too.
    void finish();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Task> tasks_;
    Task periodic_;
    std::chrono::milliseconds period_{0};
    std::chrono::steady_clock::time_point nextPeriodic_;
    bool busy_ = false;
    bool stopping_ = false;
    bool finished_ = false;  // the thread has ended: nothing posted now would run
    std::thread thread_;
};

}  // namespace bina::record
