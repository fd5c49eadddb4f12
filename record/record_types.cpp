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
    case EventType::Blocked:
        return QStringLiteral("blocked");
    case EventType::Missed:
        return QStringLiteral("missed");
    }
    return QStringLiteral("unknown");
}

std::optional<EventType> eventTypeFromName(QStringView name)
{
    for (const EventType type : kEventTypes) {
        if (name == eventTypeName(type))
            return type;
    }
    return std::nullopt;
}

QString endingDigits(const CallQuery& query)
{
    const QString digits = numbers::digitsOnly(query.number);
    if (!query.numberEnding || digits.size() < kEndingDigits ||
        !numbers::parseNumber(query.number, query.area).e164.isEmpty())
        return {};
    return digits;
}

void appendCallEnd(std::vector<NewEvent>& events, NewEvent end)
{
    end.type = EventType::CallEnd;
    const bool missed = end.state.missed();
    events.push_back(end);
    if (missed) {
        end.type = EventType::Missed;
        events.push_back(std::move(end));
    }
}

EventRow eventRow(const NewEvent& event)
{
    const CallRow& call = event.state;
    EventRow row;
    row.boardId = call.boardId;
    row.port = call.port;
    row.line = call.line;
    row.outgoing = call.outgoing;
    row.timeUtc = event.timeUtc;
    row.type = event.type;
    row.rings = call.rings;
    row.number = call.number;
    row.reason = call.reason;
    row.lineName = call.lineName;
    row.contactName = call.contactName;
    row.signalling = call.signalling;
    row.dialled = call.dialled;
    row.answered = call.answered();
    row.blocked = call.blocked;
    row.rule = call.blockRule;
    row.ruleId = call.blockRuleId;
    row.callStartUtc = call.startUtc;
    return row;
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

QString noDigitsRefusal(const QString& number)
{
    return QStringLiteral("número sem algarismos: \"%1\"").arg(number.left(40));
}

bool isKnownRole(const QString& role)
{
    return role == QLatin1String(kRoleReception) || role == QLatin1String(kRoleAdmin);
}

QString userRefusal(const QString& name, const QString& role, const QByteArray& password)
{
    constexpr qsizetype kMaxUserName = 64;
    if (name.isEmpty() || name.size() > kMaxUserName)
        return QStringLiteral("nome de usuário vazio ou longo demais (até %1 caracteres)").arg(kMaxUserName);
    for (const QChar c : name) {
        if (!c.isPrint() || c.isSpace())
            return QStringLiteral("nome de usuário com espaço ou caractere de controle");
    }
    if (!isKnownRole(role))
        return QStringLiteral("papel desconhecido: \"%1\" (use recepcao ou admin)").arg(role.left(20));
    if (password.isEmpty())
        return QStringLiteral("senha vazia");
    return {};
}

QString reasonWord(dsp::AbsenceReason reason)
{
    const std::string_view word = dsp::absenceWord(reason);
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

dsp::AbsenceReason reasonFromWord(QStringView word)
{
    return dsp::absenceFromWord(word.toUtf8().toStdString());
}

QString shownNumber(const QString& number, dsp::AbsenceReason reason)
{
    if (!number.isEmpty())
        return number;
    const std::string_view shown = dsp::absenceShown(reason);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

QString shownNumber(const QString& number, QStringView reasonWord)
{
    return shownNumber(number, reasonFromWord(reasonWord));
}

}  // namespace bina::record
