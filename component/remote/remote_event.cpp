#include "component/remote/remote_event.h"

#include "component/remote/remote_protocol.h"
#include "record/record_types.h"

#include <QJsonDocument>

namespace bina::remote {

namespace {

RemoteEvent::Kind kind(const QString& type)
{
    if (type == record::eventTypeName(record::EventType::Ring))
        return RemoteEvent::Kind::Ring;
    if (type == record::eventTypeName(record::EventType::CallerId))
        return RemoteEvent::Kind::CallerId;
    return RemoteEvent::Kind::Other;
}

}  // namespace

std::optional<RemoteEvent> parseEvent(const QJsonObject& payload)
{
    const std::optional<std::int64_t> id = idField(payload, u"id");
    const std::optional<short> port = int16Field(payload, u"port");
    const std::optional<QString> type = textField(payload, u"type");
    if (!id || !port || *port < 1 || !type)
        return std::nullopt;
    RemoteEvent event;
    event.id = *id;
    event.port = *port;
    event.kind = kind(*type);
    event.number =
        record::shownNumber(textField(payload, u"number").value_or(QString()),
                            textField(payload, u"reason").value_or(QString()));
    // As the board shows it: the line's name, else the contact's for the number.
    event.name = textField(payload, u"name").value_or(QString());
    if (event.name.isEmpty())
        event.name = textField(payload, u"contact").value_or(QString());
    return event;
}

std::optional<RemoteEvent> parseEvent(const QByteArray& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    return document.isObject() ? parseEvent(document.object()) : std::nullopt;
}

}  // namespace bina::remote
