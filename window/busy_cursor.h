#pragma once

#include <QCursor>
#include <QGuiApplication>

// The wait cursor for as long as a handler runs. A remote board keeps the window's thread waiting
// for its answer (up to its time-out); the window cannot tell such a board from a local one,
// whose answers take microseconds and so never show the cursor at all.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
