#pragma once

#include "publish/mqtt_client.h"
#include "record/central_set.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace bina::collector {

// Keeps the broker's retained central topics as the central database has the organisation's
// contacts and rules: pages, then the index, then empty messages clearing pages the new set no
// longer has (published by this collector, or found on the broker).
class CentralPublisher {
public:
    CentralPublisher(QString root, qsizetype pageBytes);

    // The messages that bring the broker to `set`, all retained, QoS 1.
    std::vector<publish::MqttMessage> update(const record::CentralSet& set);
    // A message seen on the root's topics. A page the broker keeps that the latest set does not
    // have: the empty message clearing it (or, before any set went out, remembered for then).
    std::optional<publish::MqttMessage> seen(const publish::MqttMessage& message);
    // Whether `set`'s versions are those last published.
    bool isCurrent(const record::CentralSet& set) const;

private:
    static publish::MqttMessage retained(const QString& topic, const QByteArray& payload);

    QString root_;
    qsizetype pageBytes_;
    std::set<QString> held_;                   // page topics the broker keeps something on
    std::optional<std::set<QString>> pages_;  // the latest set's page topics
    std::optional<std::pair<std::int64_t, std::int64_t>> versions_;
};

}  // namespace bina::collector
