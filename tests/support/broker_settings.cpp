#include "broker_settings.h"

namespace bina::test {

publish::MqttSettings brokerSettings(const MosquittoBroker& broker, const std::string& user, const QString& clientId,
                                     const QString& topicPrefix)
{
    publish::MqttSettings settings;
    QString error;
    publish::parseBrokerUrl(QString::fromStdString(broker.url()), &settings.broker, &error);
    settings.configured = true;
    settings.clientId = clientId;
    settings.topicPrefix = topicPrefix;
    settings.username = QString::fromStdString(user);
    settings.passwordFile = QString::fromStdString(broker.passwordFileFor(user));
    return settings;
}

}  // namespace bina::test
