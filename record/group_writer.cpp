#include "record/group_writer.h"

namespace bina::record {

GroupWriter::GroupWriter(Commit commit, std::size_t maxQueuedEvents, std::chrono::milliseconds retry)
    : commit_(std::move(commit)), maxQueued_(maxQueuedEvents), retry_(retry), thread_([this] { run(); })
{}

GroupWriter::~GroupWriter()
{
    finish();
}

void GroupWriter::push(HandOver handOver)
{
    std::unique_lock lock(mutex_);
    if (finished_) {
        lock.unlock();
        std::vector<HandOver> one;
        one.push_back(std::move(handOver));
        commit_(std::move(one));
        return;
    }
    room_.wait(lock, [this] { return queuedEvents_ <= maxQueued_ || stopping_; });
    queuedEvents_ += handOver.events.size();
    queue_.push_back(std::move(handOver));
    wake_.notify_one();
}

void GroupWriter::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (queue_.empty() && !busy_) || finished_; });
}

void GroupWriter::finish()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    room_.notify_all();
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard lock(mutex_);
    finished_ = true;
    idle_.notify_all();
}

void GroupWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [this] { return stopping_ || !queue_.empty(); };
        const bool timedOut = waiting_ ? !wake_.wait_for(lock, retry_, ready) : (wake_.wait(lock, ready), false);
        if (queue_.empty() && !timedOut)
            return;  // stopping, nothing queued: what still waits stays in memory
        std::vector<HandOver> taken(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
        queue_.clear();
        queuedEvents_ = 0;
        busy_ = true;
        room_.notify_all();
        lock.unlock();
        const bool done = commit_(std::move(taken));
        lock.lock();
        waiting_ = !done;
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

}  // namespace bina::record
