#include "component/softboard/caller_number.h"

namespace bina::softboard {

QString callerNumberText(const QString& number, dsp::AbsenceReason reason)
{
    if (number.isEmpty()) {
        switch (reason) {
        case dsp::AbsenceReason::Private:
            return QStringLiteral("PRIVADO");
        case dsp::AbsenceReason::Unavailable:
            return QStringLiteral("INDISPONÍVEL");
        case dsp::AbsenceReason::None:
            break;
        }
    }
    return number;
}

}  // namespace bina::softboard
