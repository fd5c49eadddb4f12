#include "ncid/line_reader.h"

namespace bina::ncid {

std::vector<QByteArray> LineReader::feed(const QByteArray& bytes)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!skipping_) {
            partial_.append(bytes.constData() + start, stop - start);
            if (partial_.size() > maxLength_ + 1) {  // +1: a CR before the LF
                partial_.clear();
                skipping_ = true;
            }
        }
        if (end < 0)
            break;
        if (!skipping_) {
            if (partial_.endsWith('\r'))
                partial_.chop(1);
            lines.push_back(partial_);
        }
        partial_.clear();
        skipping_ = false;
        start = end + 1;
    }
    return lines;
}

}  // namespace bina::ncid
