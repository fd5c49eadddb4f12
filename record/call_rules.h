#pragma once

#include "numbers/phone_number.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace bina::record {

// Which list a rule is on. Allow beats block.
enum class RuleList { Block, Allow };

// What a rule names. The words (ruleTargetWord) are stored: never change them.
enum class RuleTarget {
    Number,       // one number, in any spelling (its key)
    Prefix,       // the start of the national number as dialled ("0303*", "11*")
    Private,      // withheld callers ("privado")
    Unavailable,  // callers whose number is unavailable, or no caller ID at all ("indisponivel")
    Kind,         // a kind of number ("telemarketing", "cobranca")
};

QString ruleListWord(RuleList list);  // "block", "allow"
std::optional<RuleList> ruleListFromWord(const QString& word);
QString ruleTargetWord(RuleTarget target);  // "number", "prefix", "private", "unavailable", "kind"
std::optional<RuleTarget> ruleTargetFromWord(const QString& word);

// When a rule applies, in the board's local time: from startMinute to endMinute (minutes since
// midnight; a window that ends before it starts runs past midnight, "18:00-08:00"), on the days
// of `days` (bit 0 Monday .. bit 6 Sunday, the day the call comes in).
struct RuleWindow {
    static constexpr std::uint8_t kEveryDay = 0x7f;
    std::optional<int> startMinute;  // none: all day
    std::optional<int> endMinute;
    std::uint8_t days = kEveryDay;

    bool always() const { return !startMinute && days == kEveryDay; }
    bool covers(const QDateTime& local) const;
    QString hoursText() const;  // "18:00-08:00", or "" for all day
    QString daysText() const;   // "seg,ter,qua", or "" for every day
};

struct CallRule {
    std::int64_t id = 0;  // the record's; 0 until stored
    RuleList list = RuleList::Block;
    RuleTarget target = RuleTarget::Number;
    QString value;   // as written: "0303*", "(48) 3222-1100", "privado", "telemarketing"
    QString key;     // what is compared: the number's key, the prefix's digits, the kind's word
    QString reason;  // the user's own words, optional
    RuleWindow window;
    QDateTime createdUtc;

    // How messages name it: the value, and its window when it has one ("0303* 18:00-08:00 seg,sex").
    QString text() const;
};

// A rule as a person writes it: `value` is a number in any spelling (read with `area`), a prefix
// ending in '*', "privado", "indisponivel" or a kind word; `hours` "HH:MM-HH:MM" and `days`
// "seg,ter,...,dom" (or ranges, "seg-sex") are optional. Null with `error` (Portuguese) when
// something cannot be read.
std::optional<CallRule> makeRule(RuleList list, const QString& value, const QString& reason, const QString& hours,
                                 const QString& days, const numbers::LocalArea& area, QString* error);

}  // namespace bina::record
