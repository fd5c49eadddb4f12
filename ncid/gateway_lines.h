#pragma once

#include "record/record_types.h"

#include <QByteArray>
#include <QString>

namespace bina::ncid {

// The lines bina's gateway sends an NCID server, each ending in CR LF, times in local time.
//   CALL: ###DATEmmddhhmm...CALLIN...LINE<label>...NMBR<number>...NAME<name>+++
//   CALL: ###DATEmmddhhmm...CALLHUP...LINE...NMBR...NAME...+++   (a rule turned the call away)
//   CALLINFO: ###CANCEL|BYE...DATEmmddhhmm...SCALL<start>...ECALL<end>...CALLIN...LINE...NMBR...NAME...+++
// (SCALL / ECALL as mm/dd/yyyy hh:mm:ss). Empty for events the server gets nothing for: only a
// caller ID or a call's Blocked gives a CALL line, and only the end of a call that had a caller
// ID and was not blocked a CALLINFO line; a call another gateway sent us (on a line of its own)
// none.
QByteArray gatewayLineForEvent(const record::EventRow& event, const QString& lineLabel);

}  // namespace bina::ncid
