/*
 * Turns what a board publishes into the row the database stores. eventTopic reads the board and
 * the origin out of the topic, and eventRow combines these with the JSON payload. A bad id, type
 * or time refuses the whole event, while other missing fields fall back to zero, false or empty
 * text. Neither function keeps any state.
 */
#include "collector/event_row.h"

#include "component/remote/remote_protocol.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>

namespace bina::collector {

namespace {

// Counted in UTF-16 units, and applied to the text columns only: the payload column keeps the
// uncut text.
constexpr int kMostTextLength = 1000;

}  // namespace

QString originWord(Origin origin)
{
    return origin == Origin::Line ? QStringLiteral("line") : QStringLiteral("port");
}

std::optional<EventRow> eventRow(const QString& board, Origin origin, const QJsonObject& payload, QString* error)
{
    EventRow row;
    row.board = board;
    row.origin = origin;
    const auto id = remote::idField(payload, u"id");
    // `error` is written only on the paths that return nothing, so it tells a caller nothing after
    // a success.
    if (!id || *id <= 0) {
        *error = QStringLiteral("evento sem id válido");
        return std::nullopt;
    }
    row.id = *id;
    row.type = payload.value(u"type").toString();
    if (row.type.isEmpty() || row.type.size() > 40) {
        *error = QStringLiteral("evento %1 sem tipo").arg(row.id);
        return std::nullopt;
    }
    row.port = remote::int32Field(payload, u"port").value_or(0);
    row.callId = remote::idField(payload, u"call").value_or(0);
    row.rings = remote::int32Field(payload, u"rings").value_or(0);
    const QString time = payload.value(u"time").toString();
    if (!time.isEmpty()) {
        // Parsed only as a check: the row keeps the published text itself. An empty or missing
        // time is accepted and leaves timeUtc empty.
        if (!QDateTime::fromString(time, Qt::ISODateWithMs).isValid()) {
            *error = QStringLiteral("evento %1 com hora inválida").arg(row.id);
            return std::nullopt;
        }
        row.timeUtc = time;
    }
    // Pairs each text column with its JSON key, so a new one needs only a pair here to get the
    // same cut and NUL removal. The pointers lead into `row`, which has to stay in place until the
    // loop is done.
    const struct {
        QString* field;
        const char16_t* key;
    } texts[] = {{&row.number, u"number"},   {&row.e164, u"e164"},         {&row.national, u"national"},
                 {&row.kind, u"kind"},       {&row.place, u"place"},       {&row.reason, u"reason"},
                 {&row.name, u"name"},       {&row.contact, u"contact"},   {&row.signalling, u"signalling"},
                 {&row.rule, u"rule"},       {&row.line, u"line"},         {&row.dialled, u"dialled"}};
    for (const auto& t : texts) {
        *t.field = payload.value(QStringView(t.key)).toString().left(kMostTextLength);
        // PostgreSQL text holds no NUL.
        t.field->remove(QChar(0));
    }
    // Has to come after the loop, which fills row.line.
    if (!row.line.isEmpty())
        row.origin = Origin::Line;
    row.answered = payload.value(u"answered").toBool();
    row.missed = payload.value(u"missed").toBool();
    row.blocked = payload.value(u"blocked").toBool();
    row.ruleId = remote::idField(payload, u"rule_id").value_or(0);
    row.payload = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // jsonb refuses \u0000 inside strings.
    row.payload.replace("\\u0000", "");
    return row;
}

std::optional<EventTopic> eventTopic(const QString& root, const QString& topic)
{
    // The added slash stops root "bina" from matching "bina2/...". The root is cut off by length,
    // so it may have several levels itself.
    if (!topic.startsWith(root + u'/'))
        return std::nullopt;
    const QStringList levels = topic.mid(root.size() + 1).split(u'/');
    // "bina/p1/port/3/event" under "bina" leaves "p1", "port", "3" and "event". The third level
    // must not be empty but is neither checked further nor returned.
    if (levels.size() != 4 || levels[3] != u"event" || levels[0].isEmpty() || levels[2].isEmpty())
        return std::nullopt;
    if (levels[1] == u"port")
        return EventTopic{levels[0], Origin::Port};
    if (levels[1] == u"line")
        return EventTopic{levels[0], Origin::Line};
    return std::nullopt;
}

}  // namespace bina::collector
