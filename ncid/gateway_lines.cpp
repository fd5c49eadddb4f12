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

QString callFields(const record::EventRow& event, const QString& lineLabel)
{
    const CallerText caller = callerText(event.number, event.reason, event.lineName, event.contactName);
    return QStringLiteral("CALLIN...LINE%1...NMBR%2...NAME%3+++")
        .arg(gatewayField(lineLabel), gatewayField(caller.number), gatewayField(caller.name));
}

}  // namespace

QByteArray gatewayLineForEvent(const record::EventRow& event, const QString& lineLabel)
{
    // A call another gateway gave us is not sent on: two servers feeding each other would loop.
    if (!event.line.isEmpty())
        return {};
    if (event.type == record::EventType::CallerId) {
        return QStringLiteral("CALL: ###DATE%1...%2\r\n")
            .arg(local(event.timeUtc, "MMddHHmm"), callFields(event, lineLabel))
            .toUtf8();
    }
    if (event.type == record::EventType::CallEnd && (!event.number.isEmpty() || !event.reason.isEmpty())) {
        const QDateTime start = event.callStartUtc.isValid() ? event.callStartUtc : event.timeUtc;
        return QStringLiteral("CALLINFO: ###%1...DATE%2...SCALL%3...ECALL%4...%5\r\n")
            .arg(QLatin1String(event.answered ? "BYE" : "CANCEL"), local(start, "MMddHHmm"),
                 local(start, "MM/dd/yyyy HH:mm:ss"), local(event.timeUtc, "MM/dd/yyyy HH:mm:ss"),
                 callFields(event, lineLabel))
            .toUtf8();
    }
    return {};
}

}  // namespace bina::ncid
