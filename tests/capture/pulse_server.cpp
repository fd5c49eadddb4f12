#include "pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bina::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<char*> argv(std::vector<std::string>& args)
{
    std::vector<char*> out;
    for (std::string& a : args)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for `pid` for up to `limit`; true once it has been reaped.
bool reap(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int ignored = 0;
    do {
        if (::waitpid(pid, status ? status : &ignored, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

PulseServer::PulseServer()
{
    char pattern[] = "/tmp/bina_pulse_XXXXXX";
    if (!::mkdtemp(pattern)) {
        problem_ = "cannot make a temporary folder";
        return;
    }
    dir_ = pattern;
    const fs::path home = fs::path(dir_) / "home";
    const fs::path runtime = fs::path(dir_) / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::string socket = dir_ + "/native";
    const std::string log = dir_ + "/server.log";

    const pid_t parent = ::getpid();
    server_ = ::fork();
    if (server_ < 0) {
        problem_ = "fork failed";
        return;
    }
    if (server_ == 0) {
        // The server must not outlive a test process that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Root is allowed outside --system with these flags: no daemon, no pid file, no autoexit.
        std::vector<std::string> args = {"pulseaudio",
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--disallow-exit",
                                         "--use-pid-file=no",
                                         "--log-target=stderr",
                                         "-L",
                                         std::string("module-null-sink sink_name=") + kSink,
                                         "-L",
                                         "module-native-protocol-unix socket=" + socket};
        ::execvp("pulseaudio", argv(args).data());
        ::_exit(127);
    }

    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            problem_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                           ? "pulseaudio is not installed (scripts/install-deps.sh installs it)"
                           : "pulseaudio exited at start: " + readAll(log);
            return;
        }
        if (fs::exists(socket) && run({"pactl", "list", "short", "sources"}))
            return;
        std::this_thread::sleep_for(100ms);
    }
    problem_ = "pulseaudio did not answer within 20 s: " + readAll(log);
}

PulseServer::~PulseServer()
{
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        if (!reap(server_, 5000ms)) {
            ::kill(server_, SIGKILL);
            reap(server_, 5000ms);
        }
    }
    ::unsetenv("PULSE_SERVER");
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

pid_t PulseServer::start(const std::vector<std::string>& args) const
{
    std::vector<std::string> copy = args;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, copy[0].c_str(), &actions, nullptr, argv(copy).data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool PulseServer::wait(pid_t client)
{
    if (client <= 0)
        return false;
    int status = 0;
    // Generous: a client plays at most a call of a few seconds.
    if (!reap(client, 60000ms, &status)) {
        ::kill(client, SIGKILL);
        reap(client, 5000ms);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PulseServer::run(const std::vector<std::string>& args) const
{
    return wait(start(args));
}

}  // namespace bina::test
