#pragma once

#include "dsp/callerid_types.h"
#include "record/call_rules.h"
#include "record/record_types.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace bina::softboard {

// The calls of one port as the record keeps them, whoever watches the port: a call starts at
// its first ring or caller ID; unanswered, it ends once the line has been quiet for longer than
// the pause between rings; answered (PickUp during the call), it ends at HangUp. Runs on the
// port's worker thread, in line time, and collects the record's events until take().
class PortCallLog {
public:
    // `area`: where the line is, for numbers that arrive without their area code.
    PortCallLog(QString boardId, short port, numbers::LocalArea area);

    // A ring or caller ID heard at `position` (line samples); its event is the last one taken.
    void onLineEvent(const dsp::PortEvent& event, std::int64_t position, const QDateTime& nowUtc);
    // The window answered (true) or hung up (false) at `whenUtc`.
    void onHook(bool offHook, const QDateTime& whenUtc);
    // The line has been heard up to `position`: an unanswered call quiet for long enough ends.
    void onLineTime(std::int64_t position);
    // The line has ended or the board stops: an open call ends now.
    void close(const QDateTime& nowUtc);
    // A rule turned the open call away (the blocked event).
    void onBlocked(const record::CallRule& rule, const QDateTime& whenUtc);

    // The open call as it stands (meaningless between calls), and which call it is: a number
    // that changes with every new call.
    const record::CallRow& call() const { return state_; }
    std::uint64_t callSerial() const { return serial_; }

    bool hasEvents() const { return !events_.empty(); }
    std::size_t eventCount() const { return events_.size(); }
    std::vector<record::NewEvent> take();

private:
    void add(record::EventType type, const QDateTime& whenUtc);
    void end(const QDateTime& whenUtc);
    // An unanswered call heard nothing since longer than the pause between rings.
    bool quietPast(std::int64_t position) const;

    const QString boardId_;
    const short port_;
    const numbers::LocalArea area_;
    record::CallHandle call_;  // null between calls
    record::CallRow state_;
    std::int64_t lastHeard_ = 0;
    std::uint64_t serial_ = 0;
    std::vector<record::NewEvent> events_;
};

}  // namespace bina::softboard
