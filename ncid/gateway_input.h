#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace bina::ncid {

// A call line another NCID gateway sends the server (feature set 2), read strictly:
//   CALL: ###DATE<mmddhhmm>...CALLIN|CALLOUT|CALLHUP|CALLBLK...LINE<id>...NMBR<number>...NAME<name>+++
//   CALLINFO: ###CANCEL|BYE...DATE<mmddhhmm>...SCALL<start>...ECALL<end>...CALLIN...LINE...NMBR...NAME...+++
// Text fields are made fit for an NCID field; the date takes the server's year.
struct GatewayCall {
    enum class Kind { Incoming, Outgoing, HungUp, Blocked, EndedUnanswered, EndedAnswered };
    Kind kind = Kind::Incoming;
    QDateTime timeUtc;
    QString line;  // "-" when the gateway sent none
    QString number;
    QString name;
};

// nullopt for anything else, or a line that breaks the grammar.
std::optional<GatewayCall> parseGatewayLine(const QByteArray& line, const QDateTime& nowUtc);

// What clients get for it: CID, OUT, HUP or BLK with the caller's fields, or for the end of a
// call a CIDINFO with -1 (unanswered) or -2 (answered).
QByteArray clientLinesFor(const GatewayCall& call);

}  // namespace bina::ncid
