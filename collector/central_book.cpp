#include "collector/central_book.h"

#include "collector/pg_result.h"
#include "numbers/phone_number.h"

#include <libpq-fe.h>

namespace bina::collector {

namespace {

QByteArray text(const QString& value)
{
    return value.toUtf8();
}

QString textAt(const PgResult& result, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(result.get(), row, column));
}

std::optional<QByteArray> minuteOrNull(const std::optional<int>& minute)
{
    if (!minute)
        return std::nullopt;
    return QByteArray::number(*minute);
}

// A number's key as every board reads a number written with its area code.
QString centralKey(const QString& number)
{
    return numbers::numberKey(number, numbers::LocalArea{});
}

constexpr const char* kRuleColumns =
    "id, list, target, value, match_key, reason, start_minute, end_minute, days, "
    "to_char(created AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";

}  // namespace

CentralBook::CentralBook(pg_conn* connection, QString organisation)
    : pg_(connection), organisation_(std::move(organisation))
{}

std::optional<std::vector<record::Contact>> CentralBook::contacts(QString* error) const
{
    PgResult result = query(pg_, "SELECT number, name FROM contacts WHERE organisation = $1 ORDER BY name, number_key",
                            {text(organisation_)}, error);
    if (!result)
        return std::nullopt;
    std::vector<record::Contact> all;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        all.push_back({textAt(result, i, 0), textAt(result, i, 1)});
    return all;
}

bool CentralBook::setContact(const QString& number, const QString& name, QString* error)
{
    const QString key = centralKey(number);
    if (key.isEmpty()) {
        *error = record::noDigitsRefusal(number);
        return false;
    }
    return bool(query(pg_,
                      "INSERT INTO contacts (organisation, number_key, number, name) VALUES ($1, $2, $3, $4) "
                      "ON CONFLICT (organisation, number_key) DO UPDATE SET number = excluded.number, "
                      "name = excluded.name",
                      {text(organisation_), text(key), text(number), text(name)}, error));
}

bool CentralBook::removeContact(const QString& number, QString* error)
{
    error->clear();
    const QString key = centralKey(number);
    if (key.isEmpty())
        return false;
    PgResult result = query(pg_, "DELETE FROM contacts WHERE organisation = $1 AND number_key IN ($2, $3)",
                            {text(organisation_), text(key), text(numbers::digitsOnly(number))}, error);
    return result && QByteArray(PQcmdTuples(result.get())).toInt() > 0;
}

std::optional<std::vector<record::CallRule>> CentralBook::rules(QString* error) const
{
    const QByteArray sql =
        QByteArrayLiteral("SELECT ") + kRuleColumns + " FROM rules WHERE organisation = $1 ORDER BY id";
    PgResult result = query(pg_, sql.constData(), {text(organisation_)}, error);
    if (!result)
        return std::nullopt;
    std::vector<record::CallRule> all;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        const auto list = record::ruleListFromWord(textAt(result, i, 1));
        const auto target = record::ruleTargetFromWord(textAt(result, i, 2));
        if (!list || !target)
            continue;  // written by a newer program: not ours to send
        record::CallRule rule;
        rule.id = QByteArray(PQgetvalue(result.get(), i, 0)).toLongLong();
        rule.list = *list;
        rule.target = *target;
        rule.value = textAt(result, i, 3);
        rule.key = textAt(result, i, 4);
        rule.reason = textAt(result, i, 5);
        if (!PQgetisnull(result.get(), i, 6) && !PQgetisnull(result.get(), i, 7)) {
            rule.window.startMinute = QByteArray(PQgetvalue(result.get(), i, 6)).toInt();
            rule.window.endMinute = QByteArray(PQgetvalue(result.get(), i, 7)).toInt();
        }
        rule.window.days = static_cast<std::uint8_t>(QByteArray(PQgetvalue(result.get(), i, 8)).toInt() &
                                                     record::RuleWindow::kEveryDay);
        rule.createdUtc = QDateTime::fromString(textAt(result, i, 9), Qt::ISODateWithMs);
        all.push_back(std::move(rule));
    }
    return all;
}

std::optional<std::int64_t> CentralBook::addRule(const record::CallRule& rule, QString* error)
{
    const bool windowed = rule.window.startMinute && rule.window.endMinute;
    PgResult result = query(
        pg_,
        "INSERT INTO rules (organisation, list, target, value, match_key, reason, start_minute, end_minute, days) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7::integer, $8::integer, $9::integer) "
        "ON CONFLICT (organisation, list, target, match_key, coalesce(start_minute, -1), coalesce(end_minute, -1), "
        "days) DO UPDATE SET reason = excluded.reason, value = excluded.value RETURNING id",
        {text(organisation_), text(record::ruleListWord(rule.list)), text(record::ruleTargetWord(rule.target)),
         text(rule.value), text(rule.key), text(rule.reason),
         windowed ? minuteOrNull(rule.window.startMinute) : std::nullopt,
         windowed ? minuteOrNull(rule.window.endMinute) : std::nullopt, QByteArray::number(rule.window.days)},
        error);
    if (!result || PQntuples(result.get()) != 1)
        return std::nullopt;
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
}

bool CentralBook::removeRule(std::int64_t id, QString* error)
{
    error->clear();
    PgResult result = query(pg_, "DELETE FROM rules WHERE organisation = $1 AND id = $2::bigint",
                            {text(organisation_), QByteArray::number(qint64(id))}, error);
    return result && QByteArray(PQcmdTuples(result.get())).toInt() > 0;
}

std::optional<CentralVersions> CentralBook::versions(QString* error) const
{
    PgResult result = query(pg_, "SELECT what, version FROM changes WHERE organisation = $1", {text(organisation_)},
                            error);
    if (!result)
        return std::nullopt;
    CentralVersions versions;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        const std::int64_t version = QByteArray(PQgetvalue(result.get(), i, 1)).toLongLong();
        (textAt(result, i, 0) == QLatin1String("contacts") ? versions.contacts : versions.rules) = version;
    }
    return versions;
}

}  // namespace bina::collector
