#pragma once

#include <QString>

#include <map>

namespace bina {

// The board's return codes; 0 is success, everything else a failure GetReturnMessage explains.
namespace code {
inline constexpr short kSuccess = 0;
inline constexpr short kNotStarted = 1;
inline constexpr short kAlreadyStarted = 2;
inline constexpr short kInvalidPort = 3;
inline constexpr short kInvalidSettings = 4;
inline constexpr short kSourceUnavailable = 5;
inline constexpr short kInvalidArgument = 6;
inline constexpr short kInternalError = 7;
// The board started and runs, but its call record cannot be written (the text says why).
inline constexpr short kRecordUnavailable = 8;
// Not started: another board (bina-board, or another window's) already records into that file.
inline constexpr short kRecordInUse = 9;
}  // namespace code

// The Portuguese text for each code. A failure can leave a detailed text for its code (which key,
// which file, which port); the code's text is then that detail until the next failure with the
// same code replaces it. Success and unknown codes always read the same.
// The detail of kInvalidPort for a board of `count` ports.
QString invalidPortDetail(short port, int count);

class ReturnMessages {
public:
    QString text(short code) const;
    // Records the detail of the latest failure with this code (ignored for success).
    void setDetail(short code, const QString& detail);
    static QString genericText(short code);

private:
    std::map<short, QString> details_;
};

}  // namespace bina
