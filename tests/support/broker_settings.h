#pragma once

#include "mosquitto_broker.h"
#include "publish/mqtt_settings.h"

#include <QString>

#include <string>

namespace bina::test {

// MQTT settings that log `user` in on `broker`'s plain listener, as a settings file would give them.
publish::MqttSettings brokerSettings(const MosquittoBroker& broker, const std::string& user, const QString& clientId,
                                     const QString& topicPrefix = {});

}  // namespace bina::test
