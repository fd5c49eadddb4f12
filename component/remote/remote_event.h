#pragma once

#include "component/remote/event_stream.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace bina::remote {

// An event as the board publishes it on <prefix>/port/<n>/event (and reads it back from its
// record): nothing for a payload that is not one, so a stranger's message changes nothing.
std::optional<RemoteEvent> parseEvent(const QJsonObject& payload);
std::optional<RemoteEvent> parseEvent(const QByteArray& payload);

}  // namespace bina::remote
