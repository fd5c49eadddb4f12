#include "ncid/caller_text.h"

#include "record/record_types.h"

namespace bina::ncid {

namespace {

bool isBreaking(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Runs of three or more `c` become two.
QString shortenRuns(const QString& text, QChar c)
{
    QString out;
    out.reserve(text.size());
    int run = 0;
    for (QChar ch : text) {
        run = ch == c ? run + 1 : 0;
        if (run <= 2)
            out += ch;
    }
    return out;
}

}  // namespace

QString fieldText(const QString& text, int maxLength)
{
    QString mapped;
    mapped.reserve(text.size());
    for (QChar c : text) {
        if (isBreaking(c))
            mapped += QLatin1Char(' ');
        else if (c == QLatin1Char('*'))
            mapped += QLatin1Char('-');
        else
            mapped += c;
    }
    QString out = shortenRuns(shortenRuns(mapped, QLatin1Char('.')), QLatin1Char('+'));
    if (out.size() > maxLength) {
        int cut = maxLength;
        if (cut > 0 && out.at(cut - 1).isHighSurrogate())
            --cut;  // never half a character
        out.truncate(cut);
    }
    return out;
}

CallerText callerText(const QString& number, const QString& reason, const QString& lineName, const QString& contactName)
{
    CallerText text;
    text.number = fieldText(number).trimmed();
    if (text.number.isEmpty()) {
        switch (record::reasonFromWord(reason)) {
        case dsp::AbsenceReason::Private:
            text.number = QStringLiteral("PRIVATE");
            break;
        case dsp::AbsenceReason::Unavailable:
            text.number = QStringLiteral("OUT-OF-AREA");
            break;
        case dsp::AbsenceReason::None:
            text.number = QStringLiteral("NO-NUMBER");
            break;
        }
    }
    text.name = fieldText(contactName).trimmed();
    if (text.name.isEmpty())
        text.name = fieldText(lineName).trimmed();
    if (text.name.isEmpty())
        text.name = QStringLiteral("NO NAME");
    return text;
}

}  // namespace bina::ncid
