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

QString reasonWord(dsp::AbsenceReason reason)
{
    switch (reason) {
    case dsp::AbsenceReason::Private:
        return QStringLiteral("private");
    case dsp::AbsenceReason::Unavailable:
        return QStringLiteral("unavailable");
    case dsp::AbsenceReason::None:
        break;
    }
    return {};
}

dsp::AbsenceReason reasonFromWord(QStringView word)
{
    for (const dsp::AbsenceReason reason : {dsp::AbsenceReason::Private, dsp::AbsenceReason::Unavailable}) {
        if (word == reasonWord(reason))
            return reason;
    }
    return dsp::AbsenceReason::None;
}

}  // namespace bina::softboard
