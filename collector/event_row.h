#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace bina::collector {

// Where an event comes from: a board's port or an NCID gateway's line (a call another gateway sent
// the board). Both are the board's record's events, with ids of the one sequence, so both are read
// back from it by id.
enum class Origin { Port, Line };
QString originWord(Origin origin);  // "port", "line"

// One event as a board publishes it, with where it was heard: what one row of the central
// database's events table holds. The payload is kept whole besides the columns, so a field a
// newer board adds is not lost.
struct EventRow {
    QString board;  // the board's level of the topic: what its query topic is named after
    Origin origin = Origin::Port;
    std::int64_t id = 0;
    int port = 0;
    std::int64_t callId = 0;
    QString type;
    QString timeUtc;  // ISO 8601 as published; empty when the payload has none
    int rings = 0;
    QString line;  // the gateway's line label; empty for a port's
    QString number, e164, national, kind, place, reason, name, contact, signalling, rule, dialled;
    bool answered = false, missed = false, blocked = false;
    std::int64_t ruleId = 0;
    QByteArray payload;  // compact JSON
};

// The row of a published event; nothing (with `error` in Portuguese) for a payload that is not
// one, so a stranger's message never reaches the database. A payload naming a line is a line's
// event whatever `origin` says (the board's record gives both kinds back alike).
std::optional<EventRow> eventRow(const QString& board, Origin origin, const QJsonObject& payload, QString* error);

// Which board and origin a topic under `root` is: <root>/<board>/port/<n>/event or
// <root>/<board>/line/<label>/event.
struct EventTopic {
    QString board;
    Origin origin = Origin::Port;
};
std::optional<EventTopic> eventTopic(const QString& root, const QString& topic);

}  // namespace bina::collector
