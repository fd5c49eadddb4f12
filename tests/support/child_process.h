#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bina::test {

// A program the test runs in the background, its standard output and error going to `logFile`.
// It is killed when this object goes, or when the test process dies first.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // `environment` entries ("NAME=value") are added to the test's own environment.
    bool start(const std::vector<std::string>& args, const std::string& logFile,
               const std::vector<std::string>& environment = {});
    bool running();
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Waits for it to end; true with its exit status once it has. Killed when it outlives `limit`.
    bool wait(std::chrono::milliseconds limit, int* exitCode = nullptr);
    // SIGTERM, then SIGKILL if it is still there after `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

private:
    pid_t pid_ = -1;
};

// Runs a program to its end (at most `limit`); true when it exits 0.
bool runProgram(const std::vector<std::string>& args, const std::string& logFile = "/dev/null",
                std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

// The whole text of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// Polls `condition` every 20 ms until it holds or `limit` passes; returns its last value.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

}  // namespace bina::test

#include <thread>

template <typename Condition>
bool bina::test::waitUntil(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
