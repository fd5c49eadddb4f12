#pragma once

#include <QByteArray>

#include <optional>

namespace bina::tools {

// A new password: from a terminal, typed twice without echo (nullopt when the two differ); from
// anything else, the first line of standard input (its line end dropped). Nullopt at end of input.
std::optional<QByteArray> readNewPassword();

}  // namespace bina::tools
