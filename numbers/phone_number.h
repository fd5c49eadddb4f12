#pragma once

#include "numbers/number_kind.h"

#include <QString>

namespace bina::numbers {

// Where a number is dialled from: the country (ISO 3166 code, "BR") and the local area code
// (DDD, "48"; empty when not set) that a local number arrives without.
struct LocalArea {
    QString country = QStringLiteral("BR");
    QString areaCode;
};

// A caller's number as people read it. Empty forms when it has none (withheld) or it cannot be
// placed (kind Unknown): then it is shown as sent, never "corrected" into another number.
struct ParsedNumber {
    QString e164;      // "+554832221100"; empty for short codes and numbers not placed
    QString national;  // "(48) 3222-1100", "0800 765 4321", "190", "+1 650-253-0000"
    Kind kind = Kind::None;
    QString place;     // "Florianópolis - SC" as the geocoder gives it; empty for non-geographic kinds
    // What every spelling of the number shares: its E.164 form, or its digits alone without one.
    QString key;
};

// Parses a number in any spelling ("+55 48 3222-1100", "0xx48 3222-1100", "0 21 48 3222-1100",
// "3222-1100" with area code 48). Thread-safe; never throws.
ParsedNumber parseNumber(const QString& sent, const LocalArea& area);

// parseNumber(...).key.
QString numberKey(const QString& number, const LocalArea& area);

// The number as dialled inside the country, digits only ("48322211 00" -> "4832221100",
// 0800 -> "08007654321"): what a prefix of the national number is compared with. The digits as
// sent for a number not placed.
QString dialledDigits(const ParsedNumber& parsed, const QString& sent);

// A number's digits alone: "(11) 3322-4455" gives "1133224455".
QString digitsOnly(const QString& number);

// Two digits, neither 0 (11..99), as area codes are written.
bool isAreaCode(const QString& text);
// The country (ISO 3166 code, "BR") of a number in E.164 form; empty when it has none.
QString countryOf(const QString& e164);
// A country the library knows ("BR", "PT", "US").
bool isKnownCountry(const QString& code);

}  // namespace bina::numbers
