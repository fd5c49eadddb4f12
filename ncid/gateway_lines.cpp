#include "ncid/gateway_lines.h"

#include "ncid/caller_text.h"

namespace bina::ncid {

namespace {

QString local(const QDateTime& timeUtc, const char* format)
{
    return timeUtc.toLocalTime().toString(QString::fromLatin1(format));
}

// A field followed by "..." or "+++" must not end in '.' or '+': the separator would start early.
QString gatewayField(const QString& text)
{
    QString field = fieldText(text);
    while (field.endsWith(QLatin1Char('.')) || field.endsWith(QLatin1Char('+')))
        field.chop(1);
    return field;
}

QString callFields(const char* kind, const record::EventRow& event, const QString& lineLabel)
{
    const CallerText caller = callerText(event.number, event.reason, event.lineName, event.contactName);
    return QStringLiteral("%1...LINE%2...NMBR%3...NAME%4+++")
        .arg(QLatin1String(kind), gatewayField(lineLabel), gatewayField(caller.number), gatewayField(caller.name));
}

QByteArray callLine(const char* kind, const record::EventRow& event, const QString& lineLabel)
{
    return QStringLiteral("CALL: ###DATE%1...%2\r\n")
        .arg(local(event.timeUtc, "MMddHHmm"), callFields(kind, event, lineLabel))
        .toUtf8();
}

}  // namespace

QByteArray gatewayLineForEvent(const record::EventRow& event, const QString& lineLabel)
{
    // A call another gateway gave us is not sent on: two servers feeding each other would loop.
    if (!event.line.isEmpty())
        return {};
    if (event.type == record::EventType::CallerId)
        return callLine("CALLIN", event, lineLabel);
    // The board answers a call a rule turns away and hangs up at once: the API's hang-up line,
    // which is a call ended as it is sent, so its end has no CALLINFO of its own.
    if (event.type == record::EventType::Blocked)
        return callLine("CALLHUP", event, lineLabel);
    if (event.type == record::EventType::CallEnd && !event.blocked &&
        (!event.number.isEmpty() || !event.reason.isEmpty())) {
        const QDateTime start = event.callStartUtc.isValid() ? event.callStartUtc : event.timeUtc;
        return QStringLiteral("CALLINFO: ###%1...DATE%2...SCALL%3...ECALL%4...%5\r\n")
            .arg(QLatin1String(event.answered ? "BYE" : "CANCEL"), local(start, "MMddHHmm"),
                 local(start, "MM/dd/yyyy HH:mm:ss"), local(event.timeUtc, "MM/dd/yyyy HH:mm:ss"),
                 callFields("CALLIN", event, lineLabel))
            .toUtf8();
    }
    return {};
}

}  // namespace bina::ncid
