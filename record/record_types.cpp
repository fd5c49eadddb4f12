#include "record/record_types.h"

namespace bina::record {

QString eventTypeName(EventType type)
{
    switch (type) {
    case EventType::Ring:
        return QStringLiteral("ring");
    case EventType::CallerId:
        return QStringLiteral("callerid");
    case EventType::Answer:
        return QStringLiteral("answer");
    case EventType::HangUp:
        return QStringLiteral("hangup");
    case EventType::CallEnd:
        return QStringLiteral("end");
    }
    return QStringLiteral("unknown");
}

std::int64_t toMs(const QDateTime& time)
{
    return time.toMSecsSinceEpoch();
}

std::optional<std::int64_t> toOptionalMs(const QDateTime& time)
{
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

QDateTime fromMs(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QDateTime fromOptionalMs(std::optional<std::int64_t> ms)
{
    return ms ? fromMs(*ms) : QDateTime();
}

QString numberDigits(const QString& number)
{
    QString digits;
    digits.reserve(number.size());
    for (const QChar c : number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

}  // namespace bina::record
