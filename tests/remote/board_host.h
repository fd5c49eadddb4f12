#pragma once

#include "example_roles.h"
#include "mosquitto_broker.h"

#include <QJsonObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace bina::remote::testing {

// A software board answering remote requests through the broker on a thread of its own, as
// bina-board has it, logged in as the board's user. Its record is a list the test fills:
// addEvent() records an event and publishes it on the event topic, as the board's outbox would.
class BoardHost {
public:
    BoardHost(const test::MosquittoBroker& broker, const QString& settingsPath, const QString& prefix);
    ~BoardHost();

    bool waitReady();
    // Recorded only (published: false), as when the broker was away.
    void addEvent(QJsonObject event, bool publish = true);
    // Its thread answers nothing for a while.
    void freeze(std::chrono::milliseconds time);
    void publishStatus(const QByteArray& status);

private:
    struct Parts;
    QThread thread_;
    QObject context_;  // lives on thread_
    std::unique_ptr<Parts> parts_;
    std::mutex recordMutex_;
    std::vector<QJsonObject> record_;
    QString prefix_;
};

}  // namespace bina::remote::testing
