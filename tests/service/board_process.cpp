#include "board_process.h"

#include <signal.h>

#include <fstream>

namespace bina::test {

BoardProcess::BoardProcess() = default;

std::string BoardProcess::mqttSection(const MosquittoBroker& broker, const std::string& extra)
{
    return "[mqtt]\nurl=" + broker.url() + "\nusername=" + broker.user() +
           "\npassword_file=" + broker.passwordFileFor(broker.user()) + "\n" + extra;
}

std::string BoardProcess::settingsPath() const
{
    return dir() + "/softboard.ini";
}

std::string BoardProcess::recordPath() const
{
    return dir() + "/data/bina/calls.sqlite";
}

void BoardProcess::writeSettings(const std::string& ini)
{
    std::ofstream(settingsPath()) << ini;
}

bool BoardProcess::start(double speed)
{
    return process_.start({BINA_BOARD, "--settings", settingsPath(), "--speed", std::to_string(speed)},
                          dir() + "/board.log",
                          {"XDG_DATA_HOME=" + dir() + "/data", "XDG_CONFIG_HOME=" + dir() + "/config"});
}

std::string BoardProcess::log() const
{
    return readFile(dir() + "/board.log");
}

int BoardProcess::count(const std::string& part) const
{
    const std::string text = log();
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

bool BoardProcess::waitForLog(const std::string& part, int times, std::chrono::milliseconds limit) const
{
    return waitUntil([&] { return count(part) >= times; }, limit);
}

int BoardProcess::stop()
{
    process_.signal(SIGTERM);
    int code = -1;
    return process_.wait(std::chrono::milliseconds(20000), &code) ? code : -1;
}

}  // namespace bina::test
