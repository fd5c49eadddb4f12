#pragma once

#include "record/record_types.h"
#include "ncid/caller_text.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace bina::ncid {

// The lines bina's NCID server sends its clients, each ending in CR LF, times in the server's
// local time.

// The API version whose words the lines use (NO-NUMBER, as from 1.2), announced in the 210 line
// with the feature sets served: 1 (modem and device support), 2 (gateways) and 4
// (acknowledgements) always, 3 (client jobs) when jobs are on. Relay jobs (5) are not taken.
inline constexpr const char* kApiVersion = "1.11";

// Why a client gets no call log, or the log's end: the 25x line.
enum class LogState { Sent, NotSent, Empty, NoLog };

QByteArray greetingLines(const QString& serverName, bool clientJobs);  // 200 and 210
QByteArray logEndLine(LogState state);                // 250..253
QByteArray startupEndLine();                          // 300

// What this server runs with, for its OPT: lines: the hang-up mode when the board turns blocked
// calls away (answer, hold, hang up: mode 1), and the country its numbers are read in.
struct ServerOptions {
    bool hangsUp = false;
    QString country;  // two uppercase letters; empty: no line
};
// "OPT: hangup-1" when hangsUp, "OPT: country: BR": sent before the 300 line.
QByteArray optionLines(const ServerOptions& options);

// "CID:" (or "CIDLOG:" for the call log) with DATE mmddyyyy and TIME hhmm.
QByteArray cidLine(const char* kind, const QDateTime& timeUtc, const QString& lineLabel, const CallerText& caller);
// CIDINFO with a ring count: n for ring n, 0 ringing stopped, -1 ended unanswered, -2 ended after an answer.
QByteArray cidInfoLine(const QString& lineLabel, int ring, const QDateTime& timeUtc);
// A client's MSG: text for every client: as it came, or, when the sender added API 1.7's field pairs
// (text###DATE*...*NAME*...*NMBR*...*LINE*...*MTYPE*...*), with them as the server's
// (text ***DATE*mmddyyyy*TIME*hhmm*NAME*...*NMBR*...*LINE*...*MTYPE*...*, at `timeUtc`).
QByteArray messageLine(const QString& text, const QDateTime& timeUtc);

inline constexpr int kRingStopped = 0;
inline constexpr int kEndedUnanswered = -1;
inline constexpr int kEndedAnswered = -2;
inline constexpr int kHungUpByRule = -4;  // the server (here the board) hung up on the caller

// What clients get for one event of the record (empty for events NCID has no line for):
// CallerId a CID line; Ring a CIDINFO with its count; Answer ringing stopped; CallEnd ringing
// stopped (unanswered) and the end; Blocked a HUP line (the board answered and hung up by a rule)
// and a CIDINFO with -4, after which the call's end says nothing more.
QByteArray linesForEvent(const record::EventRow& event, const QString& lineLabel);

// A stored call in the call log: CIDLOG:, HUPLOG: for one hung up by a rule (or a gateway's
// CALLHUP), BLKLOG: for a gateway's CALLBLK, OUTLOG: for an outgoing one.
QByteArray logLine(const record::CallRow& call, const QString& lineLabel);

}  // namespace bina::ncid
