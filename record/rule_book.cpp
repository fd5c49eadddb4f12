// Block and allow rules: stored as written and by what they compare.
#include "record/call_record.h"

#include "record/rule_rows.h"
#include "record/sqlite_connection.h"

namespace bina::record {

namespace {

void storeRule(Connection& c, const CallRule& rule)
{
    Statement insert(c, "INSERT INTO rules(list, target, value, match_key, reason, start_minute, end_minute, days,"
                        " created_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
                        " ON CONFLICT DO UPDATE SET reason = excluded.reason, value = excluded.value");
    bindRule(insert, rule, rule.key);
    insert.run();
}

}  // namespace

void bindRule(Statement& statement, const CallRule& rule, const QString& key)
{
    statement.bind(1, ruleListWord(rule.list))
        .bind(2, ruleTargetWord(rule.target))
        .bind(3, rule.value)
        .bind(4, key)
        .bind(5, rule.reason)
        .bind(8, std::int64_t{rule.window.days})
        .bind(9, toMs(rule.createdUtc.isValid() ? rule.createdUtc : QDateTime::currentDateTimeUtc()));
    if (rule.window.startMinute && rule.window.endMinute)
        statement.bind(6, std::int64_t{*rule.window.startMinute}).bind(7, std::int64_t{*rule.window.endMinute});
}

std::optional<CallRule> readRule(const Statement& s)
{
    const auto list = ruleListFromWord(s.text(1));
    const auto target = ruleTargetFromWord(s.text(2));
    if (!list || !target)
        return std::nullopt;  // written by a newer program: not ours to apply
    CallRule rule;
    rule.id = s.integer(0);
    rule.list = *list;
    rule.target = *target;
    rule.value = s.text(3);
    rule.key = s.text(4);
    rule.reason = s.text(5);
    if (const auto start = s.optionalInteger(6), end = s.optionalInteger(7); start && end) {
        rule.window.startMinute = static_cast<int>(*start);
        rule.window.endMinute = static_cast<int>(*end);
    }
    rule.window.days = static_cast<std::uint8_t>(s.integer(8) & RuleWindow::kEveryDay);
    rule.createdUtc = fromMs(s.integer(9));
    return rule;
}

std::optional<std::int64_t> CallRecord::addRule(const CallRule& rule, QString* error)
{
    std::int64_t id = 0;
    const bool ok = write(
        [&](Connection& c) {
            storeRule(c, rule);
            Statement find(c, "SELECT id FROM rules WHERE list = ?1 AND target = ?2 AND match_key = ?3"
                              " AND coalesce(start_minute, -1) = ?4 AND coalesce(end_minute, -1) = ?5 AND days = ?6");
            find.bind(1, ruleListWord(rule.list))
                .bind(2, ruleTargetWord(rule.target))
                .bind(3, rule.key)
                .bind(4, std::int64_t{rule.window.startMinute.value_or(-1)})
                .bind(5, std::int64_t{rule.window.endMinute.value_or(-1)})
                .bind(6, std::int64_t{rule.window.days});
            if (find.step())
                id = find.integer(0);
        },
        error);
    if (!ok)
        return std::nullopt;
    return id;
}

bool CallRecord::importRules(const std::vector<CallRule>& rules, QString* error)
{
    return write(
        [&](Connection& c) {
            for (const CallRule& rule : rules)
                storeRule(c, rule);
        },
        error);
}

bool CallRecord::removeRule(std::int64_t id, QString* error)
{
    int removed = 0;
    const bool ok = write(
        [&](Connection& c) {
            Statement(c, "DELETE FROM rules WHERE id = ?1").bind(1, id).run();
            removed = c.changes();
        },
        error);
    if (ok && removed == 0 && error)
        error->clear();
    return ok && removed > 0;
}

int CallRecord::removeRules(RuleList list, const CallRule& like, QString* error)
{
    int removed = 0;
    const bool ok = write(
        [&](Connection& c) {
            Statement(c, "DELETE FROM rules WHERE list = ?1 AND target = ?2 AND match_key = ?3")
                .bind(1, ruleListWord(list))
                .bind(2, ruleTargetWord(like.target))
                .bind(3, like.key)
                .run();
            removed = c.changes();
        },
        error);
    return ok ? removed : -1;
}

std::vector<CallRule> CallRecord::rules(std::optional<RuleList> list, QString* error) const
{
    std::vector<CallRule> all;
    const std::lock_guard lock(readMutex_);
    try {
        const QByteArray sql = QByteArrayLiteral("SELECT ") + kRuleColumns + " FROM rules" +
                               (list ? " WHERE list = ?1" : "") + " ORDER BY id";
        Statement s(*reader_, sql.constData());
        if (list)
            s.bind(1, ruleListWord(*list));
        while (s.step()) {
            if (auto rule = readRule(s))
                all.push_back(std::move(*rule));
        }
    } catch (const SqliteError& e) {
        if (error)
            *error = describe(e.text());
    }
    return all;
}

std::int64_t CallRecord::rulesVersion() const
{
    const std::lock_guard lock(readMutex_);
    try {
        Statement s(*reader_, "SELECT coalesce(sum(version), 0) FROM changes");
        return s.step() ? s.integer(0) : 0;
    } catch (const SqliteError&) {
        return -1;
    }
}

std::vector<QString> CallRecord::contactKeys(QString* error) const
{
    std::vector<QString> keys;
    const std::lock_guard lock(readMutex_);
    try {
        Statement s(*reader_, "SELECT number_key FROM contacts UNION SELECT number_key FROM central_contacts");
        while (s.step())
            keys.push_back(s.text(0));
    } catch (const SqliteError& e) {
        if (error)
            *error = describe(e.text());
    }
    return keys;
}

}  // namespace bina::record
