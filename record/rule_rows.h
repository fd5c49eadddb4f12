#pragma once

#include "record/call_rules.h"

#include <optional>

namespace bina::record {

class Statement;

// The columns the board's rules and its central copy share, in readRule's order.
inline constexpr const char* kRuleColumns =
    "id, list, target, value, match_key, reason, start_minute, end_minute, days, created_ms";

// Binds the rule's list, target, value, `key` (its match_key), reason, window and creation time
// to ?1 .. ?9.
void bindRule(Statement& statement, const CallRule& rule, const QString& key);
// A row of kRuleColumns; null for a list or target written by a newer program.
std::optional<CallRule> readRule(const Statement& statement);

}  // namespace bina::record
