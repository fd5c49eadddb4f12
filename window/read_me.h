#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class EventLog;

// Starts a program on its own, without a shell, each argument passed as it is; true when it started.
using ProgramLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Starts the program detached (minimized on Windows) and does not follow it.
bool launchDetached(const QString& program, const QStringList& arguments);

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
};
