#pragma once

#include "publish/central_pages.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

namespace bina::publish {
struct MqttMessage;
}
namespace bina::record {
class CallRecord;
}

namespace bina::service {

// bina-board's side of the organisation's contacts and rules: the retained pages the collector
// publishes are gathered until they make a whole set, which then replaces the record's copy (so
// the board keeps it with the network down, and after a restart). Lives on the board's thread.
class CentralFeed final : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& line)>;
    // `root`: [mqtt] central_topic=; `record` outlives this object.
    CentralFeed(record::CallRecord& record, const QString& root, Log log, QObject* parent = nullptr);

    // From any thread (the MQTT client's); handled on this object's.
    void received(const publish::MqttMessage& message);

private:
    void take(const QString& topic, const QByteArray& payload);

    record::CallRecord& record_;
    publish::CentralAssembler assembler_;
    Log log_;
    std::int64_t contactsVersion_ = -1, rulesVersion_ = -1;  // the copy's
    std::map<QString, QString> refused_;  // per topic, the last refusal said
};

}  // namespace bina::service
