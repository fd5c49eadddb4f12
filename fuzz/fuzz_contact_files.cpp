// Contact files as a user might bring them (or as anyone might write them): vCard and CSV.
#include "fuzz_check.h"

#include "numbers/phone_number.h"
#include "record/record_types.h"
#include "record/contact_files.h"
#include "record/csv_text.h"
#include "record/vcard_reader.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lines = text.count(u'\n') + 1;
    const auto reportsALine = [lines](const QString& problem) {
        if (!problem.startsWith(QStringLiteral("linha ")))
            return false;
        const int line = problem.mid(6, problem.indexOf(u':') - 6).toInt();
        return line >= 1 && line <= lines;
    };

    const bina::record::VcardParse cards = bina::record::parseVcards(text);
    for (const bina::record::Contact& contact : cards.contacts) {
        FUZZ_CHECK(!bina::numbers::digitsOnly(contact.number).isEmpty());
        FUZZ_CHECK(!contact.name.isEmpty());
    }
    for (const QString& problem : cards.problems)
        FUZZ_CHECK(reportsALine(problem));

    const bina::record::ContactFile csv = bina::record::contactsFromCsv(text);
    for (const bina::record::Contact& contact : csv.contacts) {
        FUZZ_CHECK(!bina::numbers::digitsOnly(contact.number).isEmpty());
        FUZZ_CHECK(!contact.name.isEmpty());
    }
    for (const QString& problem : csv.problems)
        FUZZ_CHECK(reportsALine(problem));

    // What the export writes, the reader gives back: one record of the same fields.
    const QStringList fields = text.left(200).split(u'|');
    const bina::record::CsvParse again = bina::record::parseCsv(bina::record::csvRow(fields));
    FUZZ_CHECK(again.problems.isEmpty());
    const bool blank = fields.size() == 1 && fields.front().isEmpty();
    FUZZ_CHECK(again.records.size() == (blank ? 0u : 1u));
    if (!blank) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const QString& field = fields[i];
            const QString& back = again.records[0].fields[i];
            FUZZ_CHECK(back == field || back == QLatin1Char('\'') + field);
        }
    }
    return 0;
}
