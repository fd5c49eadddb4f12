#include "record/group_writer.h"

namespace bina::record {

GroupWriter::GroupWriter(Commit commit, std::size_t maxQueuedEvents)
    : commit_(std::move(commit)), maxQueued_(maxQueuedEvents), thread_([this] { run(); })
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
        commit_(std::move(handOver.events));
        if (handOver.then)
            handOver.then();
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
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        std::deque<HandOver> taken;
        taken.swap(queue_);
        queuedEvents_ = 0;
        busy_ = true;
        room_.notify_all();
        lock.unlock();
        std::vector<NewEvent> events;
        for (HandOver& handOver : taken) {
            for (NewEvent& event : handOver.events)
                events.push_back(std::move(event));
        }
        commit_(std::move(events));
        for (HandOver& handOver : taken) {
            if (handOver.then)
                handOver.then();
        }
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

}  // namespace bina::record
