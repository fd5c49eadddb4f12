#pragma once

#include "callerid_types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bina::dsp {

// Several demodulators hear the same FSK message: what they deliver within kWindowMs of each
// other is one message, and a failed check counts once, and only if no good copy arrives within
// the window either.
class MessageCopies {
public:
    static constexpr int kWindowMs = 500;

    void reset();
    // A message whose check passed, at line time `now`: false when it repeats the last one.
    bool fresh(std::span<const std::uint8_t> message, std::int64_t now);
    // A message whose check failed.
    void failed(std::int64_t now);
    // Each frame: true once when a failure has stood for the window (count it then).
    bool failureDue(std::int64_t now);

private:
    std::vector<std::uint8_t> last_;
    std::int64_t lastAt_ = -1;
    std::int64_t badSince_ = -1;
};

}  // namespace bina::dsp
