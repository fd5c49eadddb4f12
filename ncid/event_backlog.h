#pragma once

#include "record/record_types.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <vector>

namespace bina::ncid {

// What the gateway needs of the call record: the events in order from a cursor it keeps there,
// so calls made while the NCID server was away go out when it is back.
// Thread-safe: the gateway calls it on its own thread.
class EventBacklog {
public:
    virtual ~EventBacklog() = default;
    virtual std::vector<record::EventRow> eventsAfter(std::int64_t afterId, int limit) const = 0;
    // The id of the newest event older than `timeUtc` (0 when there is none).
    virtual std::int64_t lastIdBefore(const QDateTime& timeUtc) const = 0;
    // Unset until the gateway first stores one (0 is a cursor like any other).
    virtual std::optional<std::int64_t> cursor() const = 0;
    virtual void setCursor(std::int64_t id) = 0;
};

}  // namespace bina::ncid
