#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class EventLog;

// Starts a program on its own, without a shell, each argument passed as it is; true when it started.
using ProgramLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Starts the program detached (minimized on Windows) and does not follow it.
bool launchDetached(const QString& program, const QStringList& arguments);

// Leiame.txt in the folder that holds the program.
QString readMePath();

// "Leia Me": opens Leiame.txt in the system's text editor.
class ReadMeCommand {
public:
    ReadMeCommand(EventLog& log, ProgramLauncher launcher);

    void run();

private:
    EventLog& log_;
    ProgramLauncher launcher_;
};
