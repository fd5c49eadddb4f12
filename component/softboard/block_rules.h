#pragma once

#include "numbers/phone_number.h"
#include "record/call_rules.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace bina::softboard {

// Who is calling, as the blocking decision sees it.
struct Caller {
    QString number;                   // as the line sent it; empty when withheld or not sent
    numbers::ParsedNumber parsed;     // numbers::parseNumber of it, with the port's area code
    bool withheld = false;            // the line said the number is private
    bool unavailable = false;         // the line said it is unavailable, or no caller ID came
};

// The block and allow rules (and the contacts' keys) compiled for lookups that do not grow with
// the number of rules: a number by its key, a prefix by each start of the national number, a kind
// by its word. Immutable once built, so the board's workers share one without locks.
class RuleSet {
public:
    RuleSet() = default;
    RuleSet(const std::vector<record::CallRule>& rules, const std::vector<QString>& contactKeys);

    // The block rule that turns the caller away at `local` (the board's local time), or null: no
    // block rule applies, or an allow rule does (allow beats block), or the caller is a contact
    // and `allowContacts`. A prefix rule matches only the start of the national number; of
    // several block rules, a number's own comes first, then the longest prefix, then its kind,
    // then withheld or unavailable.
    const record::CallRule* decide(const Caller& caller, bool allowContacts, const QDateTime& local) const;
    // The list whose rule settles `caller` as decide() does: Allow when an allow rule applies,
    // Block when decide() turns it away, none otherwise (a contact let through included).
    std::optional<record::RuleList> listOf(const Caller& caller, bool allowContacts, const QDateTime& local) const;

    std::size_t size() const { return size_; }

private:
    struct List {
        QHash<QString, std::vector<record::CallRule>> numbers;
        QHash<QString, std::vector<record::CallRule>> prefixes;
        QHash<QString, std::vector<record::CallRule>> kinds;
        std::vector<record::CallRule> withheld;
        std::vector<record::CallRule> unavailable;
        qsizetype longestPrefix = 0;
    };
    static const record::CallRule* match(const List& list, const Caller& caller, const QDateTime& local);

    List block_;
    List allow_;
    QSet<QString> contacts_;
    std::size_t size_ = 0;
};

}  // namespace bina::softboard
