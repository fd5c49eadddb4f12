#pragma once

#include "record/record_types.h"

#include <QDateTime>

#include <vector>

namespace bina::bench {

// The events of one busy line's call as the board commits them: caller ID, 4 rings, end and
// (nobody answers) missed.
std::vector<record::NewEvent> busyLineCall(int port, const QDateTime& start);

}  // namespace bina::bench
