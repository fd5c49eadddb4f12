#pragma once

#include "publish/mqtt_settings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace bina::publish {

// MQTT 5 properties a message carries (empty under 3.1.1, which has none).
struct MqttProperties {
    QString responseTopic;
    QByteArray correlationData;
    QString contentType;
    QList<QPair<QString, QString>> userProperties;
    // Seconds the broker may keep the message for a subscriber before it drops it; 0: no limit.
    std::uint32_t messageExpirySeconds = 0;
    bool empty() const
    {
        return responseTopic.isEmpty() && correlationData.isEmpty() && contentType.isEmpty() &&
               userProperties.isEmpty() && messageExpirySeconds == 0;
    }
};

struct MqttMessage {
    QString topic;
    QByteArray payload;
    int qos = 0;
    bool retain = false;
    MqttProperties properties;
};

struct MqttConnectOptions {
    MqttSettings settings;  // broker, client id, login file, TLS files, protocol
    int keepAliveSeconds = 30;
    // Published by the broker when this client goes without saying goodbye.
    std::optional<MqttMessage> will;
    // Reconnect back-off: first wait, doubled after each failure up to the last.
    int reconnectMinMs = 500;
    int reconnectMaxMs = 30000;
    // MQTT 5 only: above 0, the session (subscriptions, queued QoS 1 messages) outlives the
    // connection by this many seconds (clean_start=false), so a short absence loses nothing.
    std::uint32_t sessionExpirySeconds = 0;
};

// One connection to a broker, kept up by a thread of its own: it connects (and reconnects after
// any failure, with back-off) without blocking the caller, re-subscribes after each connect, and
// logs one line per reason it cannot connect, again only when the reason changes.
//
// Callbacks run on the client's network thread; keep them short and never call stop() from them.
// Publishing and subscribing may be called from any thread.
class MqttClient {
public:
    using Log = std::function<void(const QString& line)>;
    // Called once per QoS 1/2 publish when the broker acknowledged it: `ok` false when the broker
    // refused it (an MQTT 5 reason code of 0x80 or more, e.g. not authorised), with its reason;
    // `ok` true with kNoSubscribers as the reason when the broker took it but no client
    // subscribes to its topic (MQTT 5 says so; 3.1.1 does not).
    using Acknowledged = std::function<void(bool ok, const QString& reason)>;
    static const QString kNoSubscribers;

    explicit MqttClient(MqttConnectOptions options, Log log = {});
    ~MqttClient();  // stop() without a goodbye
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Starts the network thread. False (with a Portuguese line in `error`) only when the settings
    // cannot work at all: unreadable password file, TLS files libmosquitto refuses.
    bool start(QString* error);
    // Publishes `goodbye` (if given) and waits up to `waitMs` for it to be acknowledged, then
    // disconnects cleanly (so the broker does not send the will) and ends the thread.
    void stop(const std::optional<MqttMessage>& goodbye = std::nullopt, int waitMs = 2000);

    // Set before start().
    void onConnected(std::function<void()> callback);
    void onDisconnected(std::function<void()> callback);
    void onMessage(std::function<void(const MqttMessage&)> callback);

    // Queues a message; QoS 1/2 messages are kept by the client while it is disconnected and sent
    // when it is connected again. False when it could not be queued (QoS 0 while disconnected,
    // a topic or payload the protocol refuses, the client stopped).
    bool publish(const MqttMessage& message, Acknowledged acknowledged = {});
    // Subscribes now if connected, and again after every connect.
    void subscribe(const QString& filter, int qos = 1);

    bool isConnected() const;
    // Messages handed to publish() and not yet acknowledged.
    int unacknowledged() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bina::publish
