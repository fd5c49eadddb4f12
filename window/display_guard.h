#pragma once

#include <QtGlobal>

#include <vector>

// While the application object is being made: Qt ends a program it has no display for with an
// English line and abort() (exit 134). Under this guard that becomes a Portuguese line saying what
// to do, and exit code 1. Qt's other messages meanwhile are held back and passed on once the
// display is up, so a failed start prints only the line that helps.
class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;
};
