#include "ncid/caller_text.h"

#include "numbers/phone_number.h"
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

namespace {

// NCID's words for the kinds of number; a client that does not know one shows it as it is.
QString typeWord(numbers::Kind kind)
{
    switch (kind) {
    case numbers::Kind::Fixed:
        return QStringLiteral("FIXED");
    case numbers::Kind::Mobile:
        return QStringLiteral("MOBILE");
    case numbers::Kind::TollFree:
        return QStringLiteral("TOLL-FREE");
    case numbers::Kind::SharedCost:
        return QStringLiteral("SHARED-COST");
    case numbers::Kind::Telemarketing:
        return QStringLiteral("TELEMARKETING");
    case numbers::Kind::Collection:
        return QStringLiteral("COLLECT");
    case numbers::Kind::Service:
        return QStringLiteral("SERVICE");
    case numbers::Kind::International:
        return QStringLiteral("INTERNATIONAL");
    case numbers::Kind::Unknown:
        return QStringLiteral("UNKNOWN");
    case numbers::Kind::None:
        break;
    }
    return {};
}

}  // namespace

void addNumberFacts(CallerText& text, const QString& e164, const QString& national, numbers::Kind kind,
                    const QString& place)
{
    if (e164.isEmpty())
        return;
    text.formatted = fieldText(national).trimmed();
    text.type = typeWord(kind);
    text.country = numbers::countryOf(e164);
    text.place = fieldText(place).trimmed();
}

}  // namespace bina::ncid
