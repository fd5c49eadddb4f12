#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace bina::test {

// A plain libmosquitto subscriber, written apart from the program's own MQTT client so a fault
// in that client cannot hide itself. It keeps every message it gets, in arrival order.
class MqttSubscriber {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
    };
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;
        std::string user, password;
        std::string clientId;     // empty: made up, with a clean session
        bool persistent = false;  // keep the session (and queued QoS 1 messages) across reconnects
        std::vector<std::string> topics;
    };

    explicit MqttSubscriber(Options options);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Waits until it is connected and subscribed.
    bool waitSubscribed(std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
    std::vector<Message> messages() const;
    std::vector<Message> on(const std::string& topic) const;
    // The latest payload on `topic`, "" if none came.
    std::string last(const std::string& topic) const;
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& condition,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) const;

private:
    static void onConnect(mosquitto*, void*, int);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onMessage(mosquitto*, void*, const mosquitto_message*);

    Options options_;
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    bool subscribed_ = false;
};

}  // namespace bina::test
