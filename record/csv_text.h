#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace bina::record {

// One RFC 4180 field: quoted when it holds a comma, a quote, CR or LF (quotes doubled). A cell a
// spreadsheet would run as a formula (starting with =, +, -, @, TAB or CR) gets a leading ' first.
QString csvField(const QString& text);
// The fields joined by commas, ended by CR LF.
QString csvRow(const QStringList& fields);

struct CsvRecord {
    int line = 0;  // where it starts, from 1
    QStringList fields;
};

struct CsvParse {
    std::vector<CsvRecord> records;
    QStringList problems;  // "linha N: ..." for records that could not be read
};

// RFC 4180 text, also with LF line ends. A record with a stray quote is reported and left out;
// a quote never closed takes the rest of the text into its record, which is then reported.
// `separator`: ',' as the RFC says, or ';' as spreadsheets in Brazil write it.
CsvParse parseCsv(const QString& text, QChar separator = u',');

}  // namespace bina::record
