#include "record/vcard_reader.h"

#include "numbers/phone_number.h"

namespace bina::record {

namespace {

struct Line {
    int number;  // where it starts, from 1
    QString text;
};

// RFC 6350 3.2: a line starting with a space or a tab continues the one before.
std::vector<Line> unfold(const QString& text)
{
    std::vector<Line> lines;
    int number = 0;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        ++number;
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        if (!raw.isEmpty() && (raw.front() == u' ' || raw.front() == u'\t') && !lines.empty())
            lines.back().text += raw.mid(1);
        else if (!raw.isEmpty())
            lines.push_back(Line{number, raw.toString()});
    }
    return lines;
}

struct Property {
    QString name;  // upper case, without group
    QString value;
};

// NAME[;params]:value, with the colon outside any quoted parameter value.
bool splitProperty(const QString& line, Property& property)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    QString name = line.left(colon);
    if (const qsizetype semicolon = name.indexOf(u';'); semicolon >= 0)
        name.truncate(semicolon);
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        name = name.mid(dot + 1);
    property.name = name.trimmed().toUpper();
    property.value = line.mid(colon + 1);
    return true;
}

QString unescapeText(const QString& value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            text += next == u'n' || next == u'N' ? QChar(u' ') : next;
        } else {
            text += value[i];
        }
    }
    return text.trimmed();
}

QString telephoneNumber(const QString& value)
{
    QString number = value.trimmed();
    if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
        number = number.mid(4);
        if (const qsizetype semicolon = number.indexOf(u';'); semicolon >= 0)
            number.truncate(semicolon);
    }
    return number;
}

}  // namespace

VcardParse parseVcards(const QString& text)
{
    VcardParse parse;
    bool inCard = false;
    int cardLine = 0;
    QString name;
    std::vector<std::pair<QString, int>> numbers;  // with the line of its TEL
    const auto finish = [&] {
        if (name.isEmpty())
            parse.problems += QStringLiteral("linha %1: cartão sem FN (nome)").arg(cardLine);
        else if (numbers.empty())
            parse.problems += QStringLiteral("linha %1: cartão sem TEL (número)").arg(cardLine);
        else
            for (const auto& [number, lineNumber] : numbers) {
                parse.contacts.push_back(Contact{number, name});
                parse.lines.push_back(lineNumber);
            }
    };
    for (const Line& line : unfold(text)) {
        Property property;
        if (!splitProperty(line.text, property))
            continue;
        if (property.name == QLatin1String("BEGIN") &&
            property.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            if (inCard)
                parse.problems += QStringLiteral("linha %1: cartão sem END:VCARD").arg(cardLine);
            inCard = true;
            cardLine = line.number;
            name.clear();
            numbers.clear();
        } else if (!inCard) {
            continue;
        } else if (property.name == QLatin1String("END")) {
            finish();
            inCard = false;
        } else if (property.name == QLatin1String("FN")) {
            name = unescapeText(property.value);
        } else if (property.name == QLatin1String("TEL")) {
            const QString number = telephoneNumber(property.value);
            if (!bina::numbers::digitsOnly(number).isEmpty())
                numbers.emplace_back(number, line.number);
        }
    }
    if (inCard)
        parse.problems += QStringLiteral("linha %1: cartão sem END:VCARD").arg(cardLine);
    return parse;
}

}  // namespace bina::record
