#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace bina::remote {

// One event of the board as the window takes it: from the event topic, or read back from the
// board's call record by id.
struct RemoteEvent {
    enum class Kind { Ring, CallerId, Other };
    std::int64_t id = 0;  // the record's id: grows over the whole board
    short port = 0;
    Kind kind = Kind::Other;
    QString number;  // as the window shows it
    QString name;    // the caller's name; empty when the line gave none
};

// Which of the board's events reach this window, in id order and each once: those of the ports it
// monitors, from the moment it started monitoring each. After a reconnect the events the window
// may have missed are read back from the record while live ones wait, so the two never cross.
// Used on one thread only.
class EventStream {
public:
    // The port's events after `fromId` (the board's latest event when monitoring started) are
    // delivered from now on.
    void monitor(short port, std::int64_t fromId);
    void unmonitor(short port);
    void unmonitorAll();

    // An event from the event topic: what to deliver now, in order.
    std::vector<RemoteEvent> live(const RemoteEvent& event);

    // After a (re)connect: the id to read the record from, holding live events until the record
    // has been read; nothing when no monitored event can have been missed.
    std::optional<std::int64_t> beginCatchUp();
    bool catchingUp() const { return catchingUp_; }
    // One page read from the record, oldest first. `complete` when no page follows; the held
    // live events are then taken as well.
    std::vector<RemoteEvent> recorded(const std::vector<RemoteEvent>& page, bool complete);
    // The record cannot be read: the held live events go out as they are.
    std::vector<RemoteEvent> abandonCatchUp();

    // The newest id taken so far (delivered or not), if any.
    std::optional<std::int64_t> lastSeen() const { return seen_; }

private:
    void take(const RemoteEvent& event, std::vector<RemoteEvent>& out);
    std::vector<RemoteEvent> releaseHeld();

    std::map<short, std::int64_t> monitored_;  // port -> first id not delivered (exclusive)
    std::optional<std::int64_t> seen_;
    bool catchingUp_ = false;
    std::vector<RemoteEvent> held_;
};

}  // namespace bina::remote
