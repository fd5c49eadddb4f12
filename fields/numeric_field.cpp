#include "fields/numeric_field.h"

#include "log/event_log.h"

#include <QLineEdit>

#include <charconv>
#include <limits>
#include <utility>

std::optional<short> parseInt16(QStringView text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    const char* const first = latin.constData();
    const char* const last = first + latin.size();
    const bool hasSign = first != last && (*first == '+' || *first == '-');
    const char* const digits = hasSign ? first + 1 : first;
    if (digits == last || *digits < '0' || *digits > '9')
        return std::nullopt;
    // from_chars reads a '-' but not a '+'.
    const char* const start = (hasSign && *first == '+') ? digits : first;
    int number = 0;
    const auto [end, error] = std::from_chars(start, last, number);
    if (error != std::errc() || end != last || number < std::numeric_limits<short>::min() ||
        number > std::numeric_limits<short>::max())
        return std::nullopt;
    return static_cast<short>(number);
}

NumericField::NumericField(const QLineEdit& box, QString name) : box_(box), name_(std::move(name)) {}

QString NumericField::text() const
{
    return box_.text();
}

std::optional<short> NumericField::value() const
{
    return parseInt16(box_.text());
}

std::optional<short> NumericField::read(EventLog& log, short logPort) const
{
    const auto number = value();
    if (!number)
        log.MostraMensagem(logPort, QStringLiteral("Valor inválido em %1: \"%2\"").arg(name_, text()));
    return number;
}
