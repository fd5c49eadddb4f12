#pragma once

#include <QByteArray>

#include <vector>

namespace bina::ncid {

// Splits what a peer sends into lines (LF, with or without CR before it). A line longer than
// maxLength is dropped whole, so a peer that never ends its line holds at most maxLength bytes.
class LineReader {
public:
    explicit LineReader(int maxLength = 1024) : maxLength_(maxLength) {}
    std::vector<QByteArray> feed(const QByteArray& bytes);

private:
    int maxLength_;
    QByteArray partial_;
    bool skipping_ = false;  // inside a line that was too long
};

}  // namespace bina::ncid
