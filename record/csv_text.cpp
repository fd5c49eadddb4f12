#include "record/csv_text.h"

namespace bina::record {

QString csvField(const QString& text)
{
    QString cell = text;
    if (!cell.isEmpty()) {
        const QChar first = cell.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            cell.prepend(u'\'');
    }
    const bool quote = cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\r') || cell.contains(u'\n');
    if (!quote)
        return cell;
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

QString csvRow(const QStringList& fields)
{
    QStringList cells;
    cells.reserve(fields.size());
    for (const QString& field : fields)
        cells += csvField(field);
    return cells.join(u',') + QStringLiteral("\r\n");
}

CsvParse parseCsv(const QString& text, QChar separator)
{
    CsvParse parse;
    CsvRecord record;
    QString field;
    int line = 1;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the current field was quoted (text after its closing quote is an error)
    bool broken = false;
    record.line = 1;
    const auto endField = [&] {
        record.fields += field;
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        const bool blank = record.fields.size() == 1 && record.fields.front().isEmpty();
        if (broken)
            parse.problems += QStringLiteral("linha %1: aspas fora do lugar").arg(record.line);
        else if (!blank)
            parse.records.push_back(record);
        record = CsvRecord{};
        record.line = line;
        broken = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == separator) {
            endField();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;  // the LF ends the record
        } else if (c == u'\n') {
            ++line;
            endRecord();
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = true;
        } else {
            if (wasQuoted || c == u'"')
                broken = true;
            field += c;
        }
    }
    if (quoted) {
        broken = true;
        quoted = false;
    }
    endRecord();
    return parse;
}

}  // namespace bina::record
