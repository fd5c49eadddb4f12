#pragma once

#include "child_process.h"
#include "mosquitto_broker.h"

#include <QTemporaryDir>

#include <string>

namespace bina::test {

// bina-board run by a test: its own settings file, XDG folders (the call record) and log, all in
// a temporary folder; killed with the test.
class BoardProcess {
public:
    BoardProcess();

    // The [mqtt] lines that log in to `broker` (plain listener) as its first user.
    static std::string mqttSection(const MosquittoBroker& broker, const std::string& extra = "");

    void writeSettings(const std::string& ini);
    bool start(double speed = 1.0);
    ChildProcess& process() { return process_; }
    // Everything it wrote to stderr so far, and how often `part` occurs in it.
    std::string log() const;
    int count(const std::string& part) const;
    bool waitForLog(const std::string& part, int times = 1,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;
    // SIGTERM and its exit status (-1 when it had to be killed).
    int stop();
    std::string recordPath() const;
    std::string dir() const { return dir_.path().toStdString(); }
    std::string settingsPath() const;

private:
    QTemporaryDir dir_;
    ChildProcess process_;
};

}  // namespace bina::test
