#pragma once

#include "dsp/callerid_types.h"

#include <QString>

namespace bina::softboard {

// The number OnCallerId carries: the digits, or a word for a number the line withheld.
QString callerNumberText(const QString& number, dsp::AbsenceReason reason);

}  // namespace bina::softboard
