#pragma once

#include "ncid/address_ranges.h"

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
// number). Called on the server's thread; false with a Portuguese `error` when a change fails.
struct ContactJobs {
    std::function<std::optional<QString>(const QString& number)> lookup;
    std::function<bool(const QString& number, const QString& name, QString* error)> set;
    std::function<bool(const QString& number, QString* error)> remove;
    // The list a number is on, as INFO says it ("black 1133224455", "white ..."); nullopt: neither.
    std::function<std::optional<QString>(const QString& number)> listed;
    // Puts `value` (a number, a prefix "0303*", a kind) on the allow or the block list, or takes
    // it off (how many rules went, -1 on a failure).
    std::function<bool(bool allow, const QString& value, const QString& reason, QString* error)> addToList;
    std::function<int(bool allow, const QString& value, QString* error)> removeFromList;
};

struct JobAnswer {
    QByteArray lines;  // the answer block, CR LF ended; empty: the line is no job of ours
    QString change;    // Portuguese, for the log, when the job changed something
};

// One REQ: line of a client at `peer` (the line without CR LF):
//   REQ: INFO <number>&&<name>[&&<line>]   403 ... INFO: alias <name>|NOALIAS, INFO: black|white <value>
//                                          or INFO: neither ... 411
//   REQ: alias add|modify|remove "<number>&&<alias>" [NMBRONLY|NMBRDEP|NMBRNAME]
//   REQ: black|white add|remove "<number, prefix or kind>" ["<reason>"]
//   REQ: RELOAD | REREAD | UPDATE | UPDATES, and any other job   400 ... RESP: <text> ... 410
// A job that is malformed, not allowed or fails changes nothing and says why in its RESP line.
JobAnswer runJob(const QByteArray& line, const QHostAddress& peer, const JobAccess& access,
                 const ContactJobs& contacts);

}  // namespace bina::ncid
