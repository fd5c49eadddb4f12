#pragma once

#include <QString>

namespace bina::ncid {

inline constexpr int kMaxFieldLength = 80;

// Text from the line made fit for one field of an NCID line: CR, LF and other control
// characters become spaces, '*' becomes '-', runs of three or more '.' or '+' are cut to two (so
// neither separator "..." nor "+++" can appear), and it is cut to maxLength characters.
QString fieldText(const QString& text, int maxLength = kMaxFieldLength);

// The NCID words for a caller: NMBR and NAME as a client shows them.
struct CallerText {
    QString number;
    QString name;
};

// number empty: "NO-NUMBER", or "PRIVATE" / "OUT-OF-AREA" by the absence reason; the contact's
// name before the line's; no name: "NO NAME".
CallerText callerText(const QString& number, const QString& reason, const QString& lineName,
                      const QString& contactName);

}  // namespace bina::ncid
