#include "record/background_queue.h"

namespace bina::record {

BackgroundQueue::BackgroundQueue() : thread_([this] { run(); }) {}

BackgroundQueue::~BackgroundQueue()
{
    finish();
}

void BackgroundQueue::finish()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    const std::lock_guard lock(mutex_);
    finished_ = true;
}

void BackgroundQueue::post(Task task)
{
    {
        const std::lock_guard lock(mutex_);
        if (finished_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void BackgroundQueue::setPeriodic(Task task, std::chrono::milliseconds period)
{
    {
        const std::lock_guard lock(mutex_);
        periodic_ = std::move(task);
        period_ = period;
        nextPeriodic_ = std::chrono::steady_clock::now() + period;
    }
    wake_.notify_all();
}

void BackgroundQueue::drain()
{
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void BackgroundQueue::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [this] { return stopping_ || !tasks_.empty(); };
        if (periodic_)
            wake_.wait_until(lock, nextPeriodic_, ready);
        else
            wake_.wait(lock, ready);
        Task task;
        if (!tasks_.empty()) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
        } else if (stopping_) {
            return;
        } else if (periodic_ && std::chrono::steady_clock::now() >= nextPeriodic_) {
            task = periodic_;
            nextPeriodic_ = std::chrono::steady_clock::now() + period_;
        } else {
            continue;
        }
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (tasks_.empty())
            drained_.notify_all();
    }
}

}  // namespace bina::record
