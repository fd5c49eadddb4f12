#pragma once

#include "publish/mqtt_settings.h"

#include <QString>

#include <optional>

namespace bina::remote {

inline constexpr int kDefaultTimeoutMs = 2000;

// Where the window's board is when it is another machine's bina-board:
//   [board] remote=mqtt://HOST[:PORT]/BOARD_ID   (or mqtts://)
//   [mqtt]  timeout=SECONDS                      how long an operation waits (0.1 to 60, default 2)
// with the login, TLS and protocol keys of [mqtt] as publishing has them; [mqtt] topic_prefix=
// is the board's (default bina/BOARD_ID) and [mqtt] client_id= this window's (default one of its
// own per board object, so windows never take each other's place at the broker; a client_id set
// here must differ between windows).
struct RemoteSettings {
    QString error;  // Portuguese, naming the key; empty when usable
    QString boardId;
    publish::MqttSettings mqtt;
    int timeoutMs = kDefaultTimeoutMs;
};

// Nothing when the file does not name a remote board.
std::optional<RemoteSettings> readRemoteSettings(const QString& path);

}  // namespace bina::remote
