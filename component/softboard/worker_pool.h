#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace bina::softboard {

class BoardPort;

// The threads that run the ports' audio, at most one per core (paced, one per kPortsPerThread
// ports unless maxThreads says how many). Paced, each thread takes a share of
// the ports (round robin) and feeds them kBlockMs blocks in turn, keeping them at `speed` times
// real time by the wall clock. With speed 0 the ports wait in one queue instead: a thread takes the
// port at its head, plays kTurnBlocks blocks of it and puts it back at the tail, so a thread on a
// slower or busier core takes fewer turns rather than holding up its own share of the ports.
// A port is held by one thread at a time, so its events still leave in line order.
// A live port (a capture device) gets a thread of its own, paced by its device.
// After each pass (a paced thread's round of its ports, an unpaced turn, a live block) the thread
// hands the ports it played to `passEnd`, before any other thread can take them.
// The ports must outlive the pool; stop() (or the destructor) joins every thread.
class WorkerPool {
public:
    using PassEnd = std::function<void(std::span<BoardPort* const> ports)>;

    static constexpr int kBlockMs = 20;
    // Paced ports per thread when maxThreads is 0. A thread wakes every kBlockMs for its share, and
    // each wake-up of an idle core costs more than decoding a few ports; one thread decodes
    // hundreds in real time, so 32 leaves room for FSK on every port and for slower machines.
    static constexpr std::size_t kPortsPerThread = 32;
    // One turn of an unpaced port: 1 s of line time, so taking a port from the queue is a small
    // part of the work and the last turns of a run are short.
    static constexpr int kTurnBlocks = 50;

    WorkerPool(const std::vector<BoardPort*>& ports, double speed, unsigned maxThreads, PassEnd passEnd);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void stop();
    std::size_t threadCount() const { return threads_.size(); }

private:
    void run(std::vector<BoardPort*> ports);
    void runUnpaced();
    void runLive(BoardPort* port);
    // Waits until `deadline` (or, without one, for good) or stop; true when stopping.
    bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline);

    const double speed_;
    const PassEnd passEnd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::deque<BoardPort*> queue_;  // unpaced ports not held by a thread; under mutex_
    std::vector<std::thread> threads_;
};

}  // namespace bina::softboard
