#include "component/softboard/block_rules.h"

namespace bina::softboard {

namespace {

const record::CallRule* firstCovering(const std::vector<record::CallRule>* rules, const QDateTime& local)
{
    if (!rules)
        return nullptr;
    for (const record::CallRule& rule : *rules) {
        if (rule.window.covers(local))
            return &rule;
    }
    return nullptr;
}

const std::vector<record::CallRule>* find(const QHash<QString, std::vector<record::CallRule>>& map,
                                          const QString& key)
{
    if (key.isEmpty())
        return nullptr;
    const auto found = map.constFind(key);
    return found == map.cend() ? nullptr : &*found;
}

}  // namespace

RuleSet::RuleSet(const std::vector<record::CallRule>& rules, const std::vector<QString>& contactKeys)
    : contacts_(contactKeys.begin(), contactKeys.end()), size_(rules.size())
{
    for (const record::CallRule& rule : rules) {
        List& list = rule.list == record::RuleList::Allow ? allow_ : block_;
        switch (rule.target) {
        case record::RuleTarget::Number:
            list.numbers[rule.key].push_back(rule);
            break;
        case record::RuleTarget::Prefix:
            list.prefixes[rule.key].push_back(rule);
            list.longestPrefix = std::max(list.longestPrefix, rule.key.size());
            break;
        case record::RuleTarget::Kind:
            list.kinds[rule.key].push_back(rule);
            break;
        case record::RuleTarget::Private:
            list.withheld.push_back(rule);
            break;
        case record::RuleTarget::Unavailable:
            list.unavailable.push_back(rule);
            break;
        }
    }
}

const record::CallRule* RuleSet::match(const List& list, const Caller& caller, const QDateTime& local)
{
    if (!caller.number.isEmpty()) {
        const QString digits = numbers::digitsOnly(caller.number);
        if (const auto* rule = firstCovering(find(list.numbers, caller.parsed.key), local))
            return rule;
        if (const auto* rule = firstCovering(find(list.numbers, digits), local))
            return rule;
        // Each start of the national number as dialled, longest first: never a run inside it.
        const QString dialled = numbers::dialledDigits(caller.parsed, caller.number);
        for (qsizetype length = std::min(dialled.size(), list.longestPrefix); length > 0; --length) {
            if (const auto* rule = firstCovering(find(list.prefixes, dialled.left(length)), local))
                return rule;
        }
        if (const auto* rule = firstCovering(find(list.kinds, numbers::kindWord(caller.parsed.kind)), local))
            return rule;
    }
    if (caller.withheld)
        return firstCovering(&list.withheld, local);
    if (caller.unavailable)
        return firstCovering(&list.unavailable, local);
    return nullptr;
}

const record::CallRule* RuleSet::decide(const Caller& caller, bool allowContacts, const QDateTime& local) const
{
    if (match(allow_, caller, local))
        return nullptr;
    if (allowContacts && !caller.number.isEmpty() &&
        (contacts_.contains(caller.parsed.key) || contacts_.contains(numbers::digitsOnly(caller.number))))
        return nullptr;
    return match(block_, caller, local);
}

std::optional<record::RuleList> RuleSet::listOf(const Caller& caller, bool allowContacts, const QDateTime& local) const
{
    if (match(allow_, caller, local))
        return record::RuleList::Allow;
    if (decide(caller, allowContacts, local))
        return record::RuleList::Block;
    return std::nullopt;
}

}  // namespace bina::softboard
