#pragma once

#include "record/record_types.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace bina::record {

struct ContactFile {
    QString error;                          // not empty: the file could not be read at all
    std::vector<Contact> contacts;  // the rows that are fine
    std::vector<int> lines;                 // the line of each contact in the file
    QStringList problems;                   // "linha N: ..." for rows left out
};

// Contacts from CSV text: NUMBER,NAME a row; a first row naming the columns is skipped.
ContactFile contactsFromCsv(const QString& text);

// A .vcf file (vCard) or a CSV file, told apart by the name's ending or, failing that, by a
// BEGIN:VCARD line. Files over kMaxContactFileBytes are refused.
inline constexpr qint64 kMaxContactFileBytes = 64 * 1024 * 1024;
ContactFile readContactFile(const QString& path);
// The same for a file's bytes (UTF-8, a BOM skipped) and its name.
ContactFile contactsFromBytes(const QByteArray& bytes, const QString& name);

}  // namespace bina::record
