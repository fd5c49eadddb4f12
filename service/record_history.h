#pragma once

#include "service/command_server.h"

namespace bina::softboard {
class SoftBoard;
}

namespace bina::service {

// The software board's call record as the command server reads events back: the payloads the
// board's outbox publishes, so a window takes a read-back event exactly as a live one. The record
// is looked up at each request (a start may open it); without one there is nothing to read.
CommandServer::History recordHistory(const softboard::SoftBoard& board);

}  // namespace bina::service
