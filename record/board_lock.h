#pragma once

#include <QString>

#include <memory>

namespace bina::record {

// One board per record file: the board that writes into a record holds this lock, a file beside
// it (`<record>.lock`) locked with flock, so the kernel lets it go however the holder ends (even
// killed). A second board on the same file (another bina-board, a window's software board) is
// refused; bina-history and the other readers never take it and go on reading and writing.
class BoardLock {
public:
    // The lock, or null with `error` set (Portuguese) and `inUse` true when another program
    // holds it, false when the lock file could not be made.
    static std::unique_ptr<BoardLock> take(const QString& recordPath, QString* error, bool* inUse);
    ~BoardLock();
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

private:
    explicit BoardLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace bina::record
