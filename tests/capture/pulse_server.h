#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bina::test {

// A private PulseAudio server with one null sink, bina_test (its monitor, bina_test.monitor, is
// the capture device the tests read), reached through PULSE_SERVER, which this object sets for
// the whole test process and the clients it runs. The server dies with the object, or with the
// test process if that dies first.
class PulseServer {
public:
    static constexpr const char* kSink = "bina_test";
    static constexpr const char* kMonitor = "bina_test.monitor";

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty when the server runs; otherwise why it could not be started.
    const std::string& problem() const { return problem_; }

    // Runs a client tool (pactl, paplay) on this server; true when it exits 0.
    bool run(const std::vector<std::string>& args) const;
    // Starts one in the background; wait() reaps it (true when it exited 0).
    pid_t start(const std::vector<std::string>& args) const;
    static bool wait(pid_t client);

private:
    std::string dir_;
    pid_t server_ = -1;
    std::string problem_;
};

}  // namespace bina::test
