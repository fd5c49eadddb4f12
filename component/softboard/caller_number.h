#pragma once

#include "dsp/callerid_types.h"

#include <QString>

namespace bina::softboard {

// The number OnCallerId carries: the digits, or a word for a number the line withheld.
QString callerNumberText(const QString& number, dsp::AbsenceReason reason);

// Why a number is absent as the record and the payloads write it: "private", "unavailable", "".
QString reasonWord(dsp::AbsenceReason reason);
// The reverse; anything else is no reason.
dsp::AbsenceReason reasonFromWord(QStringView word);

}  // namespace bina::softboard
