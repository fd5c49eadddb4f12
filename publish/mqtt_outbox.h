#pragma once

#include "publish/mqtt_client.h"
#include "publish/mqtt_settings.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace bina::record {
class CallRecord;
}

namespace bina::publish {

// Publishes the call record to the broker as an outbox: every event in id order, QoS 1, on
// <prefix>/port/<n>/event; the record's "mqtt" cursor moves past an event only once the broker
// has acknowledged it and every event before it, so events committed while the broker was away
// (or while this program was not running) are sent when it is back - some perhaps twice, with
// the same id, as QoS 1 allows. Also keeps <prefix>/status (retained "online", "offline" as the
// will and the goodbye) and each port's retained <prefix>/port/<n>/state.
//
// Everything runs on the outbox's own thread and the client's: the record's listener only notes
// that there is more, so neither the board's workers nor the window ever wait for the network.
class MqttOutbox {
public:
    struct Options {
        MqttSettings settings;
        int portCount = 0;
        QString consumer = QStringLiteral("mqtt");  // the record cursor's name
        int window = 256;                           // events handed to the client and not yet acknowledged
        MqttClient::Log log;
        int reconnectMinMs = 500;
        int reconnectMaxMs = 30000;
    };

    MqttOutbox(record::CallRecord& record, Options options);
    ~MqttOutbox();  // stop()
    MqttOutbox(const MqttOutbox&) = delete;
    MqttOutbox& operator=(const MqttOutbox&) = delete;

    // False with a Portuguese line when the settings cannot work (e.g. the password file).
    bool start(QString* error);
    // Waits up to `waitMs` for what is in flight, keeps the cursor, says "offline" and disconnects.
    void stop(int waitMs = 2000);

    // Monitoring on or off for a port (IdleStart / IdleAbort); any thread.
    void setMonitored(int port, bool monitored);

    struct Counters {
        std::int64_t acknowledged = 0;  // events the broker acknowledged since start
        std::int64_t cursor = 0;        // the last id done with, as written to the record
        std::int64_t newest = 0;        // the newest id the record has told about
        bool connected = false;
    };
    Counters counters() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bina::publish
