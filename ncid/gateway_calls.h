#pragma once

#include "ncid/gateway_input.h"
#include "numbers/phone_number.h"
#include "record/record_types.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <map>
#include <vector>

namespace bina::ncid {

// Calls other NCID gateways report, as the board's record keeps them: each on its gateway's line
// (port 0, which no board port is), with events shaped like a port's, so every reader of the
// record (MQTT, webhooks, the panel, bina-history) takes them as it takes the board's calls.
// A CALL opens the line's call (ending one left open there); CALLINFO BYE ends it answered,
// CANCEL unanswered; CALLHUP and CALLBLK are blocked calls that end at once. Used on one thread.
class GatewayCalls {
public:
    // At most `maxOpenLines` calls are kept open; a new line beyond that ends the oldest one.
    GatewayCalls(QString boardId, numbers::LocalArea area, std::size_t maxOpenLines = 256);

    // The events one gateway line makes, at `nowUtc` (when it arrived: the gateway's DATE has
    // only minutes); none for the end of a call the line has not open.
    std::vector<record::NewEvent> eventsFor(const GatewayCall& call, const QDateTime& nowUtc);

private:
    struct Open {
        record::CallHandle handle;
        record::CallRow state;
    };
    record::NewEvent event(const Open& open, record::EventType type, const QDateTime& timeUtc) const;
    void end(Open& open, const QDateTime& timeUtc, std::vector<record::NewEvent>& out) const;

    const QString boardId_;
    const numbers::LocalArea area_;
    const std::size_t maxOpen_;
    std::map<QString, Open> open_;  // by line label
};

}  // namespace bina::ncid
