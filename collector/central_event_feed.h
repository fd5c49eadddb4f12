#pragma once

#include "record/record_types.h"

#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace bina::collector {

class CentralReader;

// Every event stored in the central database, by whichever collector stored it, handed on in
// stream order soon after its commit: the collectors notify bina_events as they commit, and the
// feed looks twice a second anyway (a notification missed while it reconnected). On a thread of
// its own; `deliver` runs there.
class CentralEventFeed {
public:
    using Deliver = std::function<void(const std::vector<record::EventRow>&)>;
    // Starts after the latest event stored now.
    CentralEventFeed(const CentralReader& reader, QString connection, QString password, Deliver deliver);
    ~CentralEventFeed();
    CentralEventFeed(const CentralEventFeed&) = delete;
    CentralEventFeed& operator=(const CentralEventFeed&) = delete;

private:
    void run();

    const CentralReader& reader_;
    const QString connection_, password_;
    const Deliver deliver_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace bina::collector
