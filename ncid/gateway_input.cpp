#include "ncid/gateway_input.h"

#include "ncid/caller_text.h"
#include "ncid/server_lines.h"

#include <QList>

namespace bina::ncid {

namespace {

constexpr int kMaxLineLabel = 20;

// "03071530" with the server's year, in the server's local time.
std::optional<QDateTime> dateOf(const QString& text, const QDateTime& nowUtc)
{
    if (text.size() != 8)
        return std::nullopt;
    for (const QChar c : text) {
        if (!c.isDigit())
            return std::nullopt;
    }
    const QDateTime local = nowUtc.toLocalTime();
    const QDate date(local.date().year(), text.left(2).toInt(), text.mid(2, 2).toInt());
    const QTime time(text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time).toUTC();
}

}  // namespace

std::optional<GatewayCall> parseGatewayLine(const QByteArray& line, const QDateTime& nowUtc)
{
    const bool info = line.startsWith("CALLINFO: ###");
    if (!info && !line.startsWith("CALL: ###"))
        return std::nullopt;
    const QString body = QString::fromUtf8(line.mid(info ? 13 : 9));
    if (!body.endsWith(QStringLiteral("+++")))
        return std::nullopt;
    const QStringList fields = body.chopped(3).split(QStringLiteral("..."));
    GatewayCall call;
    QString date;
    QString direction;
    QString end;
    bool hasLine = false;
    bool hasNumber = false;
    for (const QString& field : fields) {
        if (field.startsWith(QStringLiteral("DATE")) && date.isEmpty())
            date = field.mid(4);
        else if (field == QLatin1String("CALLIN") || field == QLatin1String("CALLOUT") ||
                 field == QLatin1String("CALLHUP") || field == QLatin1String("CALLBLK"))
            direction = field;
        else if (info && (field == QLatin1String("CANCEL") || field == QLatin1String("BYE")))
            end = field;
        else if (field.startsWith(QStringLiteral("LINE")) && !hasLine)
            hasLine = true, call.line = fieldText(field.mid(4), kMaxLineLabel).trimmed();
        else if (field.startsWith(QStringLiteral("NMBR")) && !hasNumber)
            hasNumber = true, call.number = fieldText(field.mid(4)).trimmed();
        else if (field.startsWith(QStringLiteral("NAME")))
            call.name = fieldText(field.mid(4)).trimmed();
        // SCALL, ECALL and fields of later versions are not needed.
    }
    const auto time = dateOf(date, nowUtc);
    if (!time || direction.isEmpty() || !hasNumber || (info && end.isEmpty()))
        return std::nullopt;
    call.timeUtc = *time;
    if (call.line.isEmpty())
        call.line = QStringLiteral("-");
    if (call.number.isEmpty())
        call.number = QStringLiteral("NO-NUMBER");
    if (call.name.isEmpty())
        call.name = QStringLiteral("NO NAME");
    if (info)
        call.kind = end == QLatin1String("BYE") ? GatewayCall::Kind::EndedAnswered : GatewayCall::Kind::EndedUnanswered;
    else if (direction == QLatin1String("CALLOUT"))
        call.kind = GatewayCall::Kind::Outgoing;
    else if (direction == QLatin1String("CALLHUP"))
        call.kind = GatewayCall::Kind::HungUp;
    else if (direction == QLatin1String("CALLBLK"))
        call.kind = GatewayCall::Kind::Blocked;
    return call;
}

QByteArray clientLinesFor(const GatewayCall& call)
{
    const CallerText caller{call.number, call.name, {}, {}, {}, {}};
    switch (call.kind) {
    case GatewayCall::Kind::Incoming:
        return cidLine("CID", call.timeUtc, call.line, caller);
    case GatewayCall::Kind::Outgoing:
        return cidLine("OUT", call.timeUtc, call.line, caller);
    case GatewayCall::Kind::HungUp:
        return cidLine("HUP", call.timeUtc, call.line, caller);
    case GatewayCall::Kind::Blocked:
        return cidLine("BLK", call.timeUtc, call.line, caller);
    case GatewayCall::Kind::EndedUnanswered:
        return cidInfoLine(call.line, kEndedUnanswered, call.timeUtc);
    case GatewayCall::Kind::EndedAnswered:
        break;
    }
    return cidInfoLine(call.line, kEndedAnswered, call.timeUtc);
}

}  // namespace bina::ncid
