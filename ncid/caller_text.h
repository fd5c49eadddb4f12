#pragma once

#include "numbers/number_kind.h"

#include <QString>

namespace bina::ncid {

inline constexpr int kMaxFieldLength = 80;

// Text from the line made fit for one field of an NCID line: CR, LF and other control
// characters become spaces, '*' becomes '-', runs of three or more '.' or '+' are cut to two (so
// neither separator "..." nor "+++" can appear), and it is cut to maxLength characters.
QString fieldText(const QString& text, int maxLength = kMaxFieldLength);

// The NCID words for a caller: NMBR and NAME as a client shows them, and the number facts of
// API 1.11 (FNMBR formatted, NTYPE its kind, CTRY its country, LOCA its place), empty for a
// number the record could not place.
struct CallerText {
    QString number;
    QString name;
    QString formatted;
    QString type;
    QString country;
    QString place;
};

// A caller's text from a row of the record (CallRow or EventRow: the same fields).
template <typename Row>
CallerText callerTextOf(const Row& row);

// number empty: "NO-NUMBER", or "PRIVATE" / "OUT-OF-AREA" by the absence reason; the contact's
// name before the line's; no name: "NO NAME".
CallerText callerText(const QString& number, const QString& reason, const QString& lineName,
                      const QString& contactName);
// FNMBR, NTYPE, CTRY and LOCA of a number the record placed (e164 not empty).
void addNumberFacts(CallerText& text, const QString& e164, const QString& national, numbers::Kind kind,
                    const QString& place);

template <typename Row>
CallerText callerTextOf(const Row& row)
{
    CallerText text = callerText(row.number, row.reason, row.lineName, row.contactName);
    addNumberFacts(text, row.e164, row.national, row.kind, row.place);
    return text;
}

}  // namespace bina::ncid
