#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class EventLog;

// Called on the window's thread when a started program ended in failure, with its exit code.
using LaunchFailed = std::function<void(int exitCode)>;

// Starts a program on its own, without a shell, each argument passed as it is; true when it
// started. `failed` may be called later, never after the owner of the call has gone.
using ProgramLauncher =
    std::function<bool(const QString& program, const QStringList& arguments, const LaunchFailed& failed)>;

// Starts the program and, without waiting for it, hears how it ended: xdg-open hands the file to
// the desktop's program and ends, with a failure code when none could take it. On Windows the
// editor itself is started detached and minimized, and nothing is heard back.
bool launchWatched(const QString& program, const QStringList& arguments, const LaunchFailed& failed);

// Leiame.txt of the running program: see readMePathFrom.
QString readMePath();

// Leiame.txt for a program in programDir: beside it (a build tree) or in the data folder of the
// install it belongs to (../share/bina for bin/); beside it when neither exists.
QString readMePathFrom(const QString& programDir);

// "Leia Me": opens Leiame.txt in the system's text editor.
class ReadMeCommand {
public:
    ReadMeCommand(EventLog& log, ProgramLauncher launcher);

    void run();

private:
    EventLog& log_;
    ProgramLauncher launcher_;
    // What a late failure holds on to: once the command is gone, the report is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
