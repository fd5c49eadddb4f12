#pragma once

#include "record/record_types.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace bina::record {

struct VcardParse {
    std::vector<Contact> contacts;  // one per TEL of each card, named by its FN
    std::vector<int> lines;                 // each contact's TEL line
    QStringList problems;                   // "linha N: ..." for cards left out
};

// vCard 3.0 / 4.0 text (RFC 2426 / RFC 6350): lines unfolded, property names case-insensitive,
// an optional group ("item1.TEL"), parameters skipped (quoted values may hold ':' and ';'),
// FN's escapes (\\ \, \; \n) undone, a TEL given as a tel: URI taken without the scheme and its
// parameters. A card without FN or without a TEL is reported and left out.
VcardParse parseVcards(const QString& text);

}  // namespace bina::record
