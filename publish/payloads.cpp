#include "publish/payloads.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace bina::publish {

QString lineStateName(LineState state)
{
    switch (state) {
    case LineState::Ringing:
        return QStringLiteral("ringing");
    case LineState::Answered:
        return QStringLiteral("answered");
    case LineState::Idle:
        break;
    }
    return QStringLiteral("idle");
}

LineState stateAfter(LineState before, record::EventType event)
{
    switch (event) {
    case record::EventType::Ring:
    case record::EventType::CallerId:
        return before == LineState::Answered ? LineState::Answered : LineState::Ringing;
    case record::EventType::Answer:
        return LineState::Answered;
    case record::EventType::HangUp:
    case record::EventType::CallEnd:
    case record::EventType::Blocked:  // hung up at once, or never rang through
        return LineState::Idle;
    case record::EventType::Missed:  // after the call's end
        return before;
    }
    return before;
}

QString eventTopic(const QString& prefix, int port)
{
    return QStringLiteral("%1/port/%2/event").arg(prefix).arg(port);
}

QString lineEventTopic(const QString& prefix, const QString& label)
{
    QString level;
    for (const QChar c : label) {
        if (c == u'%' || c == u'+' || c == u'#' || c == u'/' || c.category() == QChar::Other_Control)
            level += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            level += c;
    }
    return QStringLiteral("%1/line/%2/event").arg(prefix, level.isEmpty() ? QStringLiteral("-") : level);
}

QString eventTopic(const QString& prefix, const record::EventRow& event)
{
    return event.line.isEmpty() ? eventTopic(prefix, event.port) : lineEventTopic(prefix, event.line);
}

QString stateTopic(const QString& prefix, int port)
{
    return QStringLiteral("%1/port/%2/state").arg(prefix).arg(port);
}

QString statusTopic(const QString& prefix)
{
    return prefix + QStringLiteral("/status");
}

QByteArray eventPayload(const record::EventRow& event)
{
    QJsonObject json{
        {QStringLiteral("v"), kPayloadVersion},
        {QStringLiteral("id"), qint64(event.id)},
        {QStringLiteral("board"), event.boardId},
        {QStringLiteral("port"), event.port},
        {QStringLiteral("call"), qint64(event.callId)},
        {QStringLiteral("type"), record::eventTypeName(event.type)},
        {QStringLiteral("time"), event.timeUtc.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("rings"), event.rings},
        {QStringLiteral("number"), event.number},
        {QStringLiteral("e164"), event.e164},
        {QStringLiteral("national"), event.national},
        {QStringLiteral("kind"), numbers::kindWord(event.kind)},
        {QStringLiteral("place"), event.place},
        {QStringLiteral("reason"), event.reason},
        {QStringLiteral("name"), event.lineName},
        {QStringLiteral("contact"), event.contactName},
        {QStringLiteral("signalling"), event.signalling},
        {QStringLiteral("answered"), event.answered},
        {QStringLiteral("missed"), event.missed()},
        {QStringLiteral("blocked"), event.blocked},
    };
    if (!event.line.isEmpty()) {
        json.remove(QStringLiteral("port"));
        json.insert(QStringLiteral("line"), event.line);
        if (event.outgoing)
            json.insert(QStringLiteral("outgoing"), true);
    }
    if (!event.dialled.isEmpty())
        json.insert(QStringLiteral("dialled"), event.dialled);
    if (event.blocked) {
        json.insert(QStringLiteral("rule"), event.rule);
        json.insert(QStringLiteral("rule_id"), qint64(event.ruleId));
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QByteArray statePayload(int port, LineState state, bool monitored)
{
    const QJsonObject json{
        {QStringLiteral("v"), kPayloadVersion},
        {QStringLiteral("port"), port},
        {QStringLiteral("state"), lineStateName(state)},
        {QStringLiteral("monitored"), monitored},
    };
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

}  // namespace bina::publish
