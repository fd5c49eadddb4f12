#include "record/number_function.h"

#include "numbers/phone_number.h"
#include "record/sqlite_connection.h"

#include <sqlite3.h>

#include <QHash>

namespace bina::record {

namespace {

// Calls repeat numbers: each distinct one is parsed once per statement run.
struct ParseCache {
    static constexpr std::size_t kMaxEntries = 100'000;
    QHash<QString, numbers::ParsedNumber> parsed;

    const numbers::ParsedNumber& get(const QString& number)
    {
        if (const auto found = parsed.constFind(number); found != parsed.cend())
            return *found;
        if (static_cast<std::size_t>(parsed.size()) >= kMaxEntries)
            parsed.clear();
        return *parsed.insert(number, numbers::parseNumber(number, numbers::LocalArea{}));
    }
};

QString textArgument(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(value)) : QString();
}

void numberField(sqlite3_context* context, int, sqlite3_value** arguments)
{
    auto& cache = *static_cast<ParseCache*>(sqlite3_user_data(context));
    const numbers::ParsedNumber& parsed = cache.get(textArgument(arguments[0]));
    const QString field = textArgument(arguments[1]);
    QString result;
    if (field == QLatin1String("key"))
        result = parsed.key;
    else if (field == QLatin1String("e164"))
        result = parsed.e164;
    else if (field == QLatin1String("national"))
        result = parsed.national;
    else if (field == QLatin1String("kind"))
        result = numbers::kindWord(parsed.kind);
    else if (field == QLatin1String("place"))
        result = parsed.place;
    else {
        sqlite3_result_error(context, "bina_number: unknown field", -1);
        return;
    }
    const QByteArray utf8 = result.toUtf8();
    sqlite3_result_text(context, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

}  // namespace

void addNumberFunction(Connection& connection)
{
    connection.check(sqlite3_create_function_v2(
        connection.handle(), "bina_number", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new ParseCache, numberField,
        nullptr, nullptr, [](void* cache) { delete static_cast<ParseCache*>(cache); }));
}

}  // namespace bina::record
