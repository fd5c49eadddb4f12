#include "mqtt_subscriber.h"

#include "child_process.h"

#include <mosquitto.h>
#include <unistd.h>

#include <atomic>

namespace bina::test {

MqttSubscriber::MqttSubscriber(Options options) : options_(std::move(options))
{
    mosquitto_lib_init();
    static std::atomic<int> count{0};
    const bool clean = !options_.persistent;
    if (options_.clientId.empty())
        options_.clientId = "bina-test-sub-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    mosq_ = mosquitto_new(options_.clientId.c_str(), clean, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(mosq_, options_.user.c_str(), options_.password.c_str());
    mosquitto_connect_callback_set(mosq_, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(mosq_, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(mosq_, &MqttSubscriber::onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port, 30);
    mosquitto_loop_start(mosq_);
}

MqttSubscriber::~MqttSubscriber()
{
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

void MqttSubscriber::onConnect(mosquitto* m, void* self, int rc)
{
    if (rc != 0)
        return;
    auto* s = static_cast<MqttSubscriber*>(self);
    for (const std::string& topic : s->options_.topics)
        mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
}

void MqttSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*)
{
    auto* s = static_cast<MqttSubscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->subscribed_ = true;
}

void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* s = static_cast<MqttSubscriber*>(self);
    Message message{m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), m->retain};
    std::lock_guard lock(s->mutex_);
    s->messages_.push_back(std::move(message));
}

bool MqttSubscriber::waitSubscribed(std::chrono::milliseconds limit)
{
    return waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            return subscribed_;
        },
        limit);
}

std::vector<MqttSubscriber::Message> MqttSubscriber::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<MqttSubscriber::Message> MqttSubscriber::on(const std::string& topic) const
{
    std::vector<Message> out;
    for (Message& m : messages())
        if (m.topic == topic)
            out.push_back(std::move(m));
    return out;
}

std::string MqttSubscriber::last(const std::string& topic) const
{
    const std::vector<Message> all = on(topic);
    return all.empty() ? std::string() : all.back().payload;
}

bool MqttSubscriber::waitFor(const std::function<bool(const std::vector<Message>&)>& condition,
                             std::chrono::milliseconds limit) const
{
    return waitUntil([&] { return condition(messages()); }, limit);
}

}  // namespace bina::test
