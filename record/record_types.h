#pragma once

#include "dsp/absence_reason.h"
#include "numbers/number_kind.h"
#include "numbers/phone_number.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bina::record {

// What happened on a line. The numbers are stored; never renumber them.
// Blocked: the board turned the call away by a rule (answered and hung up at once, or only
// recorded so on a line it cannot act on). Missed: follows the CallEnd of a missed call
// (CallRow::missed()), an event of its own so a receiver can act on it once, by its id.
enum class EventType { Ring = 0, CallerId = 1, Answer = 2, HangUp = 3, CallEnd = 4, Blocked = 5, Missed = 6 };
inline constexpr EventType kEventTypes[] = {EventType::Ring,    EventType::CallerId, EventType::Answer,
                                            EventType::HangUp,  EventType::CallEnd,  EventType::Blocked,
                                            EventType::Missed};

// "ring", "callerid", "answer", "hangup", "end", "blocked", "missed": the names exports and
// payloads use.
QString eventTypeName(EventType type);
std::optional<EventType> eventTypeFromName(QStringView name);

// One call on one port of one board, or on a line another NCID gateway reports to the board.
struct CallRow {
    std::int64_t id = 0;
    QString boardId;
    int port = 0;        // 1-based; 0 for a gateway's line
    QString line;        // the gateway's line label; empty for the board's own ports
    bool outgoing = false;  // made from the gateway's line (NCID CALLOUT), never missed
    QDateTime startUtc;  // first ring or caller ID
    QDateTime endUtc;    // null while the call is open
    int rings = 0;
    QString number;         // after the board's printable-text rules; empty if none
    QString reason;         // reasonWord(): "", "private", "unavailable"
    // The number as people read it, parsed once by the record (numbers::parseNumber): empty
    // forms (kind None) without a number, Unknown for one the library cannot place.
    QString e164;
    QString national;
    numbers::Kind kind = numbers::Kind::None;
    QString place;
    QString lineName;       // name sent by the line
    QString contactName;    // from contacts, when the number is one
    QString signalling;     // "dtmf", "mfp", "fsk", "jclip", "ncid" (a gateway's); "" until a caller ID
    QString dialled;        // the number the caller dialled, when the line sends it (Japan)
    QDateTime answeredUtc;  // null unless answered (PickUp during the call)
    QDateTime hungUpUtc;    // null unless hung up (HangUp after answering)
    bool blocked = false;   // turned away by the blocking decision before anyone answered
    QDateTime blockedUtc;   // when, if it was (the blocked event)
    QString blockRule;      // the rule's text ("0303*") and id
    std::int64_t blockRuleId = 0;
    QDateTime returnedUtc;  // null unless someone marked the missed call returned
    QString returnedBy;     // the user who did

    // The words every reader uses (bina-history, payloads, panels), defined here only; the
    // record's counting query (outcomeCounts) says the same in SQL.
    // Answered: a person picked the line up during the call.
    bool answered() const { return answeredUtc.isValid(); }
    // Missed: the call ended without being answered by a person, and was not blocked. A blocked
    // call is neither answered nor missed; a call still going on is not missed yet.
    // An outgoing call is never missed.
    bool missed() const { return !outgoing && isMissed(endUtc.isValid(), answered(), blocked); }

    static bool isMissed(bool ended, bool answered, bool blocked) { return ended && !answered && !blocked; }
};

// How many calls a query matched, by the words above.
struct OutcomeCounts {
    std::int64_t total = 0;
    std::int64_t answered = 0;
    std::int64_t missed = 0;
    std::int64_t blocked = 0;
    std::int64_t inProgress = 0;  // not ended yet
};

// One event, in the order the record committed it. The caller-ID fields are those the call had
// when the event happened (so a ring after the caller ID carries the number, one before it not).
struct EventRow {
    std::int64_t id = 0;  // increases over the whole database (never reused)
    std::int64_t callId = 0;
    QString boardId;
    int port = 0;  // 0 for a gateway's line
    QString line;  // its call's (CallRow::line)
    bool outgoing = false;
    QDateTime timeUtc;
    EventType type = EventType::Ring;
    int rings = 0;  // rings counted in the call so far (Ring: this ring's number)
    QString number;
    QString reason;
    QString e164;
    QString national;
    numbers::Kind kind = numbers::Kind::None;
    QString place;
    QString lineName;
    QString contactName;
    QString signalling;
    QString dialled;
    bool answered = false;  // whether the call had been answered (CallEnd: whether it was)
    bool blocked = false;   // whether a rule had turned the call away
    QString rule;           // that rule's text, and its id
    std::int64_t ruleId = 0;
    QDateTime callStartUtc;  // when its call began (CallRow::startUtc)

    // The CallEnd of a missed call (CallRow::missed()); false for every other event.
    bool missed() const { return !outgoing && CallRow::isMissed(type == EventType::CallEnd, answered, blocked); }
};

// A call's identity before and after it has a row: every event of one call shares one handle.
// Only the record reads or writes what is inside.
struct CallSlot {
    std::int64_t id = 0;
    // The call's number as parsed by the record, once per number the call has.
    bool parsed = false;
    QString parsedFrom;
    numbers::ParsedNumber number;
    // The contact the record found for the call's caller ID, for the events after it.
    std::optional<QString> contactName;
};
using CallHandle = std::shared_ptr<CallSlot>;

// An event handed to the record by the board: the call as it stands right after the event.
// The record looks up the caller's contact itself when it commits a caller ID (state.contactName
// is then ignored), so the board never waits for a read.
struct NewEvent {
    CallHandle call;
    CallRow state;  // its id is ignored
    EventType type = EventType::Ring;
    QDateTime timeUtc;
    numbers::LocalArea area{};  // the port's: a local number arrives without its area code
};

// A call's end: its CallEnd, and its Missed right after when nobody answered it and no rule
// turned it away. `end` is the CallEnd event.
void appendCallEnd(std::vector<NewEvent>& events, NewEvent end);

// The row an event becomes, as committed but without the ids (0 until the record gives them):
// what the board delivers when it keeps no record.
EventRow eventRow(const NewEvent& event);

// Which calls a listing wants, newest first.
struct CallQuery {
    enum class Outcome { Any, Answered, Missed, Blocked, Open };
    QString board{};  // the board's id (CallRow::boardId); empty: every board
    std::optional<int> port{};
    QString line{};  // another NCID gateway's line, by its label exactly; empty: any
    QString number{};   // in any spelling (numbers::numberKey, with `area`); empty: any
    numbers::LocalArea area{};
    // Also calls whose number ends with the number's digits, when it has 4 or more and is no
    // whole number ("3222-1100" without an area code finds "(48) 3222-1100" and "(11) 3222-1100";
    // "1100" every number ending so).
    bool numberEnding = false;
    QDateTime since{};  // start at or after; null: no bound
    QDateTime until{};  // start before; null: no bound
    Outcome outcome = Outcome::Any;
    bool notReturned = false;  // only calls nobody has marked returned
    int limit = 100;           // 0: no limit
    int offset = 0;            // calls skipped before the first one given (paging)
};

// The digits a query's number is matched by at the end of a call's number (numberEnding), or
// empty when it is matched whole: a placed number by its key alone (its ending would find every
// call of a frequent caller a second time), fewer than four digits as that number only.
QString endingDigits(const CallQuery& query);
inline constexpr qsizetype kEndingDigits = 4;

// Counts over the calls a query selects (its limit and offset are ignored), for reports.
struct CallReport {
    std::int64_t total = 0;
    std::int64_t answered = 0;
    std::int64_t missed = 0;
    std::vector<std::pair<int, std::int64_t>> perHour;  // local hour of day 0..23, hours without calls left out
    std::vector<std::pair<QString, std::int64_t>> perDay;  // local date yyyy-MM-dd
    std::vector<std::pair<int, std::int64_t>> perPort;        // the board's ports
    // Of those, the answered and the missed ones of each port (ports with none left out); empty
    // when the query asks for one outcome only.
    std::vector<std::pair<int, std::int64_t>> perPortAnswered;
    std::vector<std::pair<int, std::int64_t>> perPortMissed;
    std::vector<std::pair<QString, std::int64_t>> perLine;  // other gateways' lines, by label
    std::vector<std::pair<QString, std::int64_t>> perLineAnswered;  // as perPortAnswered
    std::vector<std::pair<QString, std::int64_t>> perLineMissed;
    std::vector<std::pair<QString, std::int64_t>> perBoard;  // by board id
    struct Caller {
        QString number;  // as the latest of its calls sent it
        QString name;    // the contact's or the line's, from that call
        std::int64_t calls = 0;
    };
    std::vector<Caller> topCallers;  // most calls first, at most 10
};

// Who may log in to the call panel. Roles are stable words: "recepcao" (sees everything, marks
// calls returned, adds contacts) and "admin" (also edits rules and users).
struct User {
    QString name;
    QString role;
    QDateTime createdUtc;
};
inline constexpr const char* kRoleReception = "recepcao";
inline constexpr const char* kRoleAdmin = "admin";
bool isKnownRole(const QString& role);
// Why a user cannot be stored so (Portuguese): an empty or too long name, one with spaces or
// control characters, an unknown role, an empty password. Empty when it can.
QString userRefusal(const QString& name, const QString& role, const QByteArray& password);

struct Contact {
    QString number;  // as written when it was added; matched in any spelling
    QString name;
};

struct RetentionPolicy {
    int keepDays = 365;                  // 0: no age limit
    std::int64_t keepCalls = 1'000'000;  // 0: no count limit
};

// How the board's writes are going.
struct WriteHealth {
    bool failing = false;        // the latest write failed
    QString lastError;           // Portuguese; the latest failure's text (kept after recovering)
    std::size_t pending = 0;     // events held in memory, written with the next write that succeeds
    std::uint64_t dropped = 0;   // events given up (more were pending than the record keeps)
    std::uint64_t failures = 0;  // failed writes since the record was opened
};

std::int64_t toMs(const QDateTime& time);
std::optional<std::int64_t> toOptionalMs(const QDateTime& time);
QDateTime fromMs(std::int64_t ms);
QDateTime fromOptionalMs(std::optional<std::int64_t> ms);

// Why a number without a single digit (which names no number) is refused.
QString noDigitsRefusal(const QString& number);

// The reason's word (dsp::absenceWord) as the record stores it, and back.
QString reasonWord(dsp::AbsenceReason reason);
dsp::AbsenceReason reasonFromWord(QStringView word);
// The number as a person sees it: the digits, or the word for a number the line withheld
// ("PRIVADO", "INDISPONÍVEL"); empty when there is neither.
QString shownNumber(const QString& number, dsp::AbsenceReason reason);
QString shownNumber(const QString& number, QStringView reasonWord);

}  // namespace bina::record
