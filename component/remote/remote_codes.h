#pragma once

#include <QString>

namespace bina::remote {

// Return codes of the remote board itself, beside the board's own (0..7, which come back from the
// board as they are): what went wrong between the window and the board.
namespace code {
inline constexpr short kNoAnswer = 20;      // the board did not answer, or is known to be down
inline constexpr short kNoPermission = 21;  // the broker refused the command (watch-only login)
inline constexpr short kNoBroker = 22;      // no connection to the broker
inline constexpr short kBadReply = 23;      // the board's answer made no sense
}  // namespace code

// "A placa remota não respondeu em 2 s", with the waiting time as set.
QString noAnswerText(int timeoutMs);
QString boardDownText();
// A board that let the previous request go unanswered and has said nothing since.
QString boardAwayText();
QString noPermissionText();
// `detail`: the client's latest line about the connection, if any.
QString noBrokerText(const QString& address, const QString& detail);
QString badReplyText(const QString& why);

}  // namespace bina::remote
