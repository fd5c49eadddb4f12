#pragma once

#include "record/record_types.h"

#include <QByteArray>
#include <QString>

namespace bina::publish {

// The topics and payloads bina publishes, stable for scripts and other tools. Every JSON payload
// carries "v" (kPayloadVersion); a change that could break a reader raises it.
inline constexpr int kPayloadVersion = 1;

// The states a port's retained state topic holds.
enum class LineState { Idle, Ringing, Answered };
QString lineStateName(LineState state);  // "idle", "ringing", "answered"

// The line's state after `event` (a caller ID or ring on an answered call keeps it answered).
LineState stateAfter(LineState before, record::EventType event);

QString eventTopic(const QString& prefix, int port);  // <prefix>/port/<n>/event
// <prefix>/line/<label>/event, the label as one topic level: '%', '+', '#', '/' and control
// characters percent-encoded (%2F), so no label widens a subscription or adds a level, and two
// labels never share a topic.
QString lineEventTopic(const QString& prefix, const QString& label);
// The event's own topic: its line's for a gateway's call, else its port's.
QString eventTopic(const QString& prefix, const record::EventRow& event);
QString stateTopic(const QString& prefix, int port);  // <prefix>/port/<n>/state
QString statusTopic(const QString& prefix);           // <prefix>/status: "online" / "offline"

// {"v":1,"id":..,"board":..,"port":..,"call":..,"type":"ring|callerid|answer|hangup|end",
//  "time":"2026-01-02T03:04:05.678Z","rings":..,"number":..,"reason":"|private|unavailable",
//  "name":..,"contact":..,"signalling":"|dtmf|mfp|fsk|jclip|ncid",
//  "answered":true|false,"missed":..,"blocked":..}, and "dialled" when the line sent the number
//  dialled; a gateway's call has "line":<label> (and "outgoing":true for one made from it)
//  instead of "port".
QByteArray eventPayload(const record::EventRow& event);
// {"v":1,"port":..,"state":"idle|ringing|answered","monitored":true|false}
QByteArray statePayload(int port, LineState state, bool monitored);

}  // namespace bina::publish
