#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bina::softboard {

class BoardPort;

// The threads that run the ports' audio: at most one per core, each taking a share of the ports
// (round robin) and feeding them kBlockMs blocks in turn. Paced, a thread keeps its ports at
// `speed` times real time by the wall clock; with speed 0 it runs as fast as it can.
// A live port (a capture device) gets a thread of its own, paced by its device.
// The ports must outlive the pool; stop() (or the destructor) joins every thread.
class WorkerPool {
public:
    static constexpr int kBlockMs = 20;

    WorkerPool(const std::vector<BoardPort*>& ports, double speed, unsigned maxThreads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void stop();
    std::size_t threadCount() const { return threads_.size(); }

private:
    void run(std::vector<BoardPort*> ports);
    void runLive(BoardPort* port);
    // Waits until `deadline` (or, without one, for good) or stop; true when stopping.
    bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline);

    const double speed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

}  // namespace bina::softboard
