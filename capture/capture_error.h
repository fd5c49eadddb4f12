#pragma once

#include <string>

namespace bina::capture {

// Why a capture could not be opened or listed; callers word their own messages from the kind.
struct CaptureError {
    enum class Kind { None, NoServer, NoDevice, TimedOut, Failed };
    Kind kind = Kind::None;
    std::string detail;  // the sound server's own words (English), for tools and logs
};

}  // namespace bina::capture
