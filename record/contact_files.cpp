#include "record/contact_files.h"

#include "record/csv_text.h"
#include "record/vcard_reader.h"

#include "numbers/phone_number.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace bina::record {

namespace {

bool isHeader(const QStringList& fields)
{
    if (fields.size() != 2)
        return false;
    const QString first = fields[0].trimmed().toLower();
    const QString second = fields[1].trimmed().toLower();
    return (first == QLatin1String("number") || first == QLatin1String("numero") || first == QStringLiteral("número") ||
            first == QLatin1String("telefone")) &&
           (second == QLatin1String("name") || second == QLatin1String("nome"));
}

}  // namespace

ContactFile contactsFromCsv(const QString& text)
{
    ContactFile file;
    const CsvParse parse = parseCsv(text);
    file.problems = parse.problems;
    for (std::size_t i = 0; i < parse.records.size(); ++i) {
        const CsvRecord& row = parse.records[i];
        if (i == 0 && isHeader(row.fields))
            continue;
        if (row.fields.size() != 2) {
            const qsizetype columns = row.fields.size();
            file.problems += QStringLiteral("linha %1: %2 %3 em vez de 2 (use NÚMERO,NOME)")
                                 .arg(row.line)
                                 .arg(columns)
                                 .arg(columns == 1 ? QStringLiteral("coluna") : QStringLiteral("colunas"));
            continue;
        }
        const QString number = row.fields[0].trimmed();
        const QString name = row.fields[1].trimmed();
        if (numbers::digitsOnly(number).isEmpty())
            file.problems += QStringLiteral("linha %1: número sem algarismos").arg(row.line);
        else if (name.isEmpty())
            file.problems += QStringLiteral("linha %1: nome vazio").arg(row.line);
        else {
            file.contacts.push_back(Contact{number, name});
            file.lines.push_back(row.line);
        }
    }
    return file;
}

ContactFile readContactFile(const QString& path)
{
    ContactFile file;
    QFile in(path);
    const QFileInfo info(path);
    if (info.isDir()) {
        file.error = QStringLiteral("%1 é uma pasta").arg(path);
        return file;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        file.error = QStringLiteral("não foi possível abrir %1: %2").arg(path, in.errorString());
        return file;
    }
    const QByteArray bytes = in.read(kMaxContactFileBytes + 1);
    if (bytes.size() > kMaxContactFileBytes) {
        file.error = QStringLiteral("%1 passa de %2 MB").arg(path).arg(kMaxContactFileBytes / (1024 * 1024));
        return file;
    }
    return contactsFromBytes(bytes, path);
}

ContactFile contactsFromBytes(const QByteArray& bytes, const QString& name)
{
    QStringDecoder decode(QStringConverter::Utf8);
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    const bool vcard = name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive) ||
                       name.endsWith(QLatin1String(".vcard"), Qt::CaseInsensitive) ||
                       (!name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) &&
                        text.left(4096).contains(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive));
    if (!vcard)
        return contactsFromCsv(text);
    ContactFile file;
    VcardParse parse = parseVcards(text);
    file.contacts = std::move(parse.contacts);
    file.lines = std::move(parse.lines);
    file.problems = parse.problems;
    return file;
}

}  // namespace bina::record
