#pragma once

#include "ncid/call_event.h"

#include <cstdint>
#include <vector>

namespace bina::ncid {

// What the gateway needs of the call record: the events in order from a cursor it keeps there,
// so calls made while the NCID server was away go out when it is back, none twice.
// Thread-safe: the gateway calls it on its own thread.
class EventBacklog {
public:
    virtual ~EventBacklog() = default;
    virtual std::vector<CallEvent> eventsAfter(std::int64_t afterId, int limit) const = 0;
    virtual std::int64_t latestId() const = 0;
    // 0 until first set.
    virtual std::int64_t cursor() const = 0;
    virtual void setCursor(std::int64_t id) = 0;
};

}  // namespace bina::ncid
