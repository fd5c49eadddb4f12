// The board's copy of the organisation's contacts and rules: replaced whole, never edited here.
#include "record/call_record.h"

#include "record/rule_rows.h"
#include "record/sqlite_connection.h"

namespace bina::record {

bool CallRecord::replaceCentral(const CentralSet& set, QString* error)
{
    // Contacts keyed with this board's area: a central number written without one is local here.
    const numbers::LocalArea area = localArea();
    return write(
        [&](Connection& c) {
            c.exec("DELETE FROM central_contacts; DELETE FROM central_rules");
            Statement contact(c, "INSERT OR REPLACE INTO central_contacts(number_key, number, name) VALUES(?1, ?2, ?3)");
            for (const Contact& one : set.contacts) {
                const QString key = numbers::numberKey(one.number, area);
                if (key.isEmpty())
                    continue;
                contact.bind(1, key).bind(2, one.number).bind(3, one.name).run();
            }
            Statement rule(c, "INSERT OR REPLACE INTO central_rules(list, target, value, match_key, reason,"
                              " start_minute, end_minute, days, created_ms, id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8,"
                              " ?9, ?10)");
            for (const CallRule& one : set.rules) {
                bindRule(rule, one, one.key);
                rule.bind(10, one.id).run();
            }
            Statement version(c, "INSERT OR REPLACE INTO central_versions(what, version) VALUES(?1, ?2)");
            version.bind(1, QStringLiteral("contacts")).bind(2, set.contactsVersion).run();
            version.bind(1, QStringLiteral("rules")).bind(2, set.rulesVersion).run();
            c.exec("UPDATE changes SET version = version + 1 WHERE what = 'central'");
        },
        error);
}

std::optional<CentralSet> CallRecord::centralCopy(QString* error) const
{
    CentralSet set;
    const std::lock_guard lock(readMutex_);
    try {
        Statement versions(*reader_, "SELECT what, version FROM central_versions");
        while (versions.step())
            (versions.text(0) == QLatin1String("contacts") ? set.contactsVersion : set.rulesVersion) =
                versions.integer(1);
        Statement contacts(*reader_, "SELECT number, name FROM central_contacts ORDER BY name, number_key");
        while (contacts.step())
            set.contacts.push_back({contacts.text(0), contacts.text(1)});
        const QByteArray sql = QByteArrayLiteral("SELECT ") + kRuleColumns + " FROM central_rules ORDER BY id";
        Statement rules(*reader_, sql.constData());
        while (rules.step()) {
            if (auto rule = readRule(rules))
                set.rules.push_back(std::move(*rule));
        }
    } catch (const SqliteError& e) {
        if (error)
            *error = describe(e.text());
        return std::nullopt;
    }
    return set;
}

}  // namespace bina::record
