/*
 * Turns a central set into the retained MQTT messages that mirror it, and finds leftover pages to
 * clear; the messages are returned for the caller to send. update() replaces the shared state,
 * held_, pages_ and versions_, that seen() and isCurrent() then compare against. Topics that
 * seen() meets before the first update() wait in held_ until that update clears those it does not
 * need.
 */
#include "collector/central_publisher.h"

#include "publish/central_pages.h"

namespace bina::collector {

CentralPublisher::CentralPublisher(QString root, qsizetype pageBytes) : root_(std::move(root)), pageBytes_(pageBytes) {}

publish::MqttMessage CentralPublisher::retained(const QString& topic, const QByteArray& payload)
{
    publish::MqttMessage message;
    message.topic = topic;
    message.payload = payload;
    message.qos = 1;
    message.retain = true;
    return message;
}

std::vector<publish::MqttMessage> CentralPublisher::update(const record::CentralSet& set)
{
    std::vector<publish::MqttMessage> out;
    std::set<QString> pages;
    const QString index = publish::centralIndexTopic(root_);
    for (const publish::CentralMessage& m : publish::centralMessages(root_, set, pageBytes_)) {
        out.push_back(retained(m.topic, m.payload));
        if (m.topic != index)
            pages.insert(m.topic);
    }
    // Cleared after the index: a board reading the old index meanwhile still finds its pages.
    for (const QString& topic : held_) {
        // An empty retained payload makes an MQTT broker drop what it keeps on the topic.
        if (!pages.count(topic))
            out.push_back(retained(topic, {}));
    }
    held_ = pages;
    pages_ = std::move(pages);
    versions_ = {set.contactsVersion, set.rulesVersion};
    return out;
}

std::optional<publish::MqttMessage> CentralPublisher::seen(const publish::MqttMessage& message)
{
    if (!message.topic.startsWith(root_ + u'/') || message.topic == publish::centralIndexTopic(root_))
        return std::nullopt;
    if (message.payload.isEmpty()) {
        held_.erase(message.topic);
        return std::nullopt;
    }
    if (!pages_) {
        held_.insert(message.topic);
        return std::nullopt;
    }
    // Only what the broker kept: a live page of another collector's newer set is not ours to clear.
    if (!message.retain || pages_->count(message.topic))
        return std::nullopt;
    return retained(message.topic, {});
}

bool CentralPublisher::isCurrent(const record::CentralSet& set) const
{
    // Before the first update() versions_ is empty and equals no pair, so the answer is false.
    return versions_ == std::pair{set.contactsVersion, set.rulesVersion};
}

}  // namespace bina::collector
