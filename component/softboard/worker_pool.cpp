#include "component/softboard/worker_pool.h"

#include "component/softboard/board_port.h"
#include "dsp/callerid_types.h"

#include <algorithm>
#include <utility>

namespace bina::softboard {

namespace {

constexpr std::size_t kBlockSamples = static_cast<std::size_t>(dsp::msToSamples(WorkerPool::kBlockMs));
// Further behind the wall clock than this (a busy machine), a paced thread stops catching up.
constexpr auto kMaxLag = std::chrono::seconds(1);

}  // namespace

WorkerPool::WorkerPool(const std::vector<BoardPort*>& ports, double speed, unsigned maxThreads, PassEnd passEnd)
    : speed_(speed), passEnd_(std::move(passEnd))
{
    std::vector<BoardPort*> busy;
    for (BoardPort* port : ports) {
        if (port->live())
            threads_.emplace_back([this, port] { runLive(port); });
        else if (port->hasAudio())
            busy.push_back(port);
    }
    std::size_t count = maxThreads;
    if (count == 0) {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        count = speed_ > 0 ? std::min(cores, (busy.size() + kPortsPerThread - 1) / kPortsPerThread) : cores;
    }
    count = std::min(count, busy.size());
    if (speed_ <= 0) {
        queue_.assign(busy.begin(), busy.end());
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back([this] { runUnpaced(); });
        return;
    }
    std::vector<std::vector<BoardPort*>> shares(count);
    for (std::size_t i = 0; i < busy.size(); ++i)
        shares[i % count].push_back(busy[i]);
    for (auto& share : shares)
        threads_.emplace_back([this, share = std::move(share)]() mutable { run(std::move(share)); });
}

void WorkerPool::runLive(BoardPort* port)
{
    // Each block waits for the device, so the stop flag is seen within that wait.
    while (!stopping_.load(std::memory_order_relaxed)) {
        const bool playing = port->processBlock(kBlockSamples);
        passEnd_({&port, 1});
        if (!playing)
            return;
    }
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
}

bool WorkerPool::waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock lock(mutex_);
    const auto stopping = [this] { return stopping_.load(); };
    if (!deadline) {
        wake_.wait(lock, stopping);
        return true;
    }
    return wake_.wait_until(lock, *deadline, stopping);
}

void WorkerPool::run(std::vector<BoardPort*> ports)
{
    using Clock = std::chrono::steady_clock;
    const auto tick =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(kBlockMs / speed_));
    auto next = Clock::now();
    std::vector<BoardPort*> played;
    while (!ports.empty()) {
        if (waitUntil(next))
            return;
        next += tick;
        if (Clock::now() - next > kMaxLag)
            next = Clock::now();
        played.assign(ports.begin(), ports.end());
        // A line that has ended (a recording played once) leaves the thread's list.
        std::erase_if(ports, [](BoardPort* port) { return !port->processBlock(kBlockSamples); });
        passEnd_(played);
    }
    waitUntil(std::nullopt);
}

void WorkerPool::runUnpaced()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // With fewer ports left than threads, the spare threads wait here.
        wake_.wait(lock, [this] { return stopping_.load() || !queue_.empty(); });
        if (stopping_.load())
            return;
        BoardPort* port = queue_.front();
        queue_.pop_front();
        lock.unlock();
        bool playing = true;
        for (int block = 0; block < kTurnBlocks && playing && !stopping_.load(std::memory_order_relaxed); ++block)
            playing = port->processBlock(kBlockSamples);
        passEnd_({&port, 1});
        lock.lock();
        // A line that has ended (a recording played once) is not queued again.
        if (playing) {
            queue_.push_back(port);
            wake_.notify_one();
        }
    }
}

}  // namespace bina::softboard
