// bina-decode on a private PulseAudio server: the device list, and live decoding until Ctrl+C.

#include "pulse_skip.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bina::test::PulseServer;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CaptureDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("bina_capture_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `tool args` with stdout and stderr to files; returns its pid.
    pid_t launch(std::vector<std::string> args, const std::string& name) const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / (name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / (name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Waits (generously) for the process; its wait status, or -1 if it had to be killed.
    static int finish(pid_t pid)
    {
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    std::string output(const std::string& name, const char* stream = ".out") const
    {
        return slurp(dir_ / (name + stream));
    }

    fs::path dir_;
};

TEST_F(CaptureDecode, ListsTheServersCaptureDevices)
{
    const PulseServer server;
    BINA_NEED_PULSE(server);
    const int status = finish(launch({BINA_DECODE, "--list-devices"}, "list"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output("list", ".err");
    bool found = false;
    std::istringstream lines(output("list"));
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(line[0] == '*' ? 1 : 0, line.find('\t') - (line[0] == '*' ? 1 : 0));
        found = found || name == PulseServer::kMonitor;
        EXPECT_NE(line.find('\t'), std::string::npos) << line;
    }
    EXPECT_TRUE(found) << output("list");
}

TEST_F(CaptureDecode, DecodesLiveUntilInterrupted)
{
    const PulseServer server;
    BINA_NEED_PULSE(server);
    const std::string call = (dir_ / "call.wav").string();
    ASSERT_EQ(
        finish(launch(
            {BINA_LINESIM, "--signalling", "dtmf", "--number", "1133224455", "--rings-after", "2", "-o", call}, "sim")),
        0);

    const pid_t decoder = launch({BINA_DECODE, "--capture", PulseServer::kMonitor}, "live");
    ASSERT_GT(decoder, 0);
    std::this_thread::sleep_for(500ms);  // the stream is open before the call starts
    EXPECT_TRUE(server.run({"paplay", "-d", PulseServer::kSink, call}));
    const std::string label = std::string("capture:") + PulseServer::kMonitor;
    const std::string expected =
        label + "\t%\tcallerid\t1133224455\t\n" + label + "\t%\tring\n" + label + "\t%\tring\n";
    for (int i = 0; i < 100 && output("live").size() < expected.size() - 3; ++i)
        std::this_thread::sleep_for(100ms);
    ::kill(decoder, SIGINT);
    const int status = finish(decoder);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: the interrupt is not handled";
    EXPECT_EQ(WEXITSTATUS(status), 0) << output("live", ".err");

    // The seconds column is where on the live line the event came: anything; the rest exactly.
    std::string seen;
    std::istringstream lines(output("live"));
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find('\t'), second = line.find('\t', first + 1);
        seen += line.substr(0, first + 1) + "%" + line.substr(second) + "\n";
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(CaptureDecode, AbsentDeviceExitsTwoNamingIt)
{
    const PulseServer server;
    BINA_NEED_PULSE(server);
    const int status = finish(launch({BINA_DECODE, "--capture", "no_such_source"}, "absent"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output("absent", ".err").find("capture:no_such_source"), std::string::npos) << output("absent", ".err");
    EXPECT_EQ(output("absent"), "");
}

}  // namespace
