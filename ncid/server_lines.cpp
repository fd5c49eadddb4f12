#include "ncid/server_lines.h"

#include <QHash>
#include <QStringList>

namespace bina::ncid {

namespace {

QByteArray crlf(const QString& text)
{
    return text.toUtf8() + "\r\n";
}

QString localText(const QDateTime& timeUtc, const char* format)
{
    return timeUtc.toLocalTime().toString(QString::fromLatin1(format));
}

}  // namespace

QByteArray greetingLines(const QString& serverName, bool clientJobs)
{
    return crlf(QStringLiteral("200 Server: %1").arg(fieldText(serverName))) +
           crlf(QStringLiteral("210 API: %1 Feature Set %2")
                    .arg(QLatin1String(kApiVersion), QLatin1String(clientJobs ? "1 2 3 4" : "1 2 4")));
}

QByteArray logEndLine(LogState state)
{
    switch (state) {
    case LogState::Sent:
        return "250 End of call log\r\n";
    case LogState::NotSent:
        return "251 Call log not sent\r\n";
    case LogState::Empty:
        return "252 Call log empty\r\n";
    case LogState::NoLog:
        break;
    }
    return "253 No Call log\r\n";
}

QByteArray optionLines(const ServerOptions& options)
{
    QByteArray lines;
    if (options.hangsUp)
        lines += "OPT: hangup-1\r\n";
    if (!options.country.isEmpty())
        lines += crlf(QStringLiteral("OPT: country: %1").arg(fieldText(options.country, 2)));
    return lines;
}

QByteArray startupEndLine()
{
    return "300 End of connection startup\r\n";
}

QByteArray cidLine(const char* kind, const QDateTime& timeUtc, const QString& lineLabel, const CallerText& caller)
{
    QString line = QStringLiteral("%1: *DATE*%2*TIME*%3*LINE*%4*NMBR*%5*MESG*NONE*NAME*%6*")
                       .arg(QLatin1String(kind), localText(timeUtc, "MMddyyyy"), localText(timeUtc, "HHmm"),
                            fieldText(lineLabel), fieldText(caller.number), fieldText(caller.name));
    // The number facts of API 1.11, each only when known.
    const std::pair<const char*, const QString*> facts[] = {
        {"FNMBR", &caller.formatted}, {"NTYPE", &caller.type}, {"CTRY", &caller.country}, {"LOCA", &caller.place}};
    for (const auto& [name, value] : facts) {
        if (!value->isEmpty())
            line += QStringLiteral("%1*%2*").arg(QLatin1String(name), fieldText(*value));
    }
    return crlf(line);
}

QByteArray cidInfoLine(const QString& lineLabel, int ring, const QDateTime& timeUtc)
{
    return crlf(QStringLiteral("CIDINFO: *LINE*%1*RING*%2*TIME*%3*")
                    .arg(fieldText(lineLabel), QString::number(ring), localText(timeUtc, "HH:mm:ss")));
}

QByteArray messageLine(const QString& text, const QDateTime& timeUtc)
{
    const qsizetype fieldsAt = text.indexOf(QStringLiteral("###"));
    if (fieldsAt < 0)
        return crlf(QStringLiteral("MSG: %1").arg(fieldText(text, 400)));
    // The sender's field pairs (###LABEL*value*...) go on as the server's (***), each value as the
    // field it was, so a name never turns into text of the message.
    QStringList parts = text.mid(fieldsAt + 3).split(QLatin1Char('*'));
    if (!parts.isEmpty() && parts.front().trimmed().isEmpty())
        parts.removeFirst();
    QHash<QString, QString> given;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        given.insert(parts[i].trimmed(), parts[i + 1]);
    const auto field = [&given](const char* label) {
        const QString value = fieldText(given.value(QLatin1String(label))).trimmed();
        return value.isEmpty() ? QStringLiteral("-") : value;
    };
    static const QStringList kTypes = {QStringLiteral("IN"), QStringLiteral("OUT"), QStringLiteral("SYS"),
                                       QStringLiteral("USER"), QStringLiteral("NONE"), QStringLiteral("-")};
    // A missing or unknown type is a user's message.
    const QString sentType = fieldText(given.value(QStringLiteral("MTYPE"))).trimmed();
    const QString type = kTypes.contains(sentType) ? sentType : QStringLiteral("USER");
    return crlf(QStringLiteral("MSG: %1 ***DATE*%2*TIME*%3*NAME*%4*NMBR*%5*LINE*%6*MTYPE*%7*")
                    .arg(fieldText(text.left(fieldsAt), 400).trimmed(), localText(timeUtc, "MMddyyyy"),
                         localText(timeUtc, "HHmm"), field("NAME"), field("NMBR"), field("LINE"), type));
}

QByteArray linesForEvent(const record::EventRow& event, const QString& lineLabel)
{
    switch (event.type) {
    case record::EventType::CallerId:
        return cidLine("CID", event.timeUtc, lineLabel, callerTextOf(event));
    case record::EventType::Ring:
        return cidInfoLine(lineLabel, event.rings, event.timeUtc);
    case record::EventType::Answer:
        return cidInfoLine(lineLabel, kRingStopped, event.timeUtc);
    case record::EventType::CallEnd:
        if (event.blocked)
            return {};  // said by its Blocked event
        // An answered call's ringing stopped at the answer.
        if (event.answered)
            return cidInfoLine(lineLabel, kEndedAnswered, event.timeUtc);
        return cidInfoLine(lineLabel, kRingStopped, event.timeUtc) +
               cidInfoLine(lineLabel, kEndedUnanswered, event.timeUtc);
    case record::EventType::Blocked:
        return cidLine("HUP", event.timeUtc, lineLabel, callerTextOf(event)) +
               cidInfoLine(lineLabel, kHungUpByRule, event.timeUtc);
    case record::EventType::HangUp:
    case record::EventType::Missed:  // the CallEnd before it said so
        break;
    }
    return {};
}

QByteArray logLine(const record::CallRow& call, const QString& lineLabel)
{
    // The log line of a call is its live line's type with LOG: a client shows a blocked or an
    // outgoing call in its history as it showed it live.
    const char* kind = "CIDLOG";
    if (call.outgoing)
        kind = "OUTLOG";
    else if (call.blocked)
        kind = call.port == 0 && call.blockRule == QLatin1String("CALLBLK") ? "BLKLOG" : "HUPLOG";
    return cidLine(kind, call.startUtc, lineLabel, callerTextOf(call));
}

}  // namespace bina::ncid
