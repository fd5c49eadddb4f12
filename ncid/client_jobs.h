#pragma once

#include "ncid/address_ranges.h"
#include "record/call_rules.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace bina::ncid {

// Who may run client jobs (feature set 3): [ncid] jobs=none|read|write, and jobs_from=, the
// addresses or CIDR ranges a change may come from.
struct JobAccess {
    enum class Level { None, Read, Write };
    Level level = Level::Read;
    AddressRanges writersFrom;

    bool mayWrite(const QHostAddress& peer) const;
};

// The contacts the jobs read and change (the call record's: a contact's name is the alias of its
// number, an alias of type NAMEDEP). Called on the server's thread; false with a Portuguese
// `error` when a change fails.
struct ContactJobs {
    std::function<std::optional<QString>(const QString& number)> lookup;
    std::function<bool(const QString& number, const QString& name, QString* error)> set;
    std::function<bool(const QString& number, QString* error)> remove;
    // The list that settles the number (its own rule, or the board's decision); nullopt: neither.
    using Listed = std::function<std::optional<record::RuleList>(const QString& number)>;
    Listed listed{};
    // Puts `value` (a number, a prefix "0303*", a kind) on the allow or the block list, or takes
    // it off (how many rules went, -1 on a failure).
    std::function<bool(bool allow, const QString& value, const QString& reason, QString* error)> addToList{};
    std::function<int(bool allow, const QString& value, QString* error)> removeFromList{};
};

struct JobAnswer {
    QByteArray lines;        // the answer block, CR LF ended; empty: nothing to send
    QString change;          // Portuguese, for the log, when the job changed something
    bool resendLog = false;  // REQ: REREAD: the call log, the OPT: lines and the 300 line again
};

// One REQ: or WRK: line of a client at `peer` (the line without CR LF), in the words of API 1.11:
//   REQ: INFO <number>&&<name>[&&<line>]   403 ... INFO: alias NAMEDEP|NOALIAS [NOALIAS],
//                                          INFO: black number|white number|neither,
//                                          INFO: dial NODIAL ... 411
//   REQ: alias add|modify|remove "<number>&&<alias>" ["NAMEDEP|NOALIAS&&<name>"]
//   REQ: black|white add|remove "<number, prefix or kind>" ["<comment>"]
//                                          402 ... RESP: <what was done> ... 411
//   REQ: RELOAD | UPDATE | UPDATES         400 ... INFO: <text> ... 410 (nothing to accept: stored
//                                          calls are never rewritten)
//   REQ: REREAD                            resendLog
//   WRK: ACCEPT|REJECT LOG|LOGS            nothing (no update is ever pending)
// A job that is malformed, unknown, not allowed or fails changes nothing and gets a 402 block
// whose RESP line says why. Lines that are no job (not REQ:/WRK:, REQ: YO, REQ: ACK, or any line
// with jobs=none) get an empty answer.
JobAnswer runJob(const QByteArray& line, const QHostAddress& peer, const JobAccess& access,
                 const ContactJobs& contacts);

}  // namespace bina::ncid
