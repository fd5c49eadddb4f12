#pragma once

#include "callerid_types.h"

#include <cstdint>
#include <optional>

namespace bina::dsp {

// A call is rings less than kCallGapMs apart, plus what comes just before them: longer than the
// 4 s pause between rings and shorter than the quiet time between calls.
inline constexpr int kCallGapMs = 6000;

// Exchanges that send a DTMF caller ID twice (before the first ring and again, or twice in a row)
// must give one event, as the FSK receivers already make of a message several of them heard. A
// copy is the same number, name and reason again within the same call: no more than kCallGapMs
// of line time since the call's last ring or caller ID.
class RepeatedCallerId {
public:
    void reset();
    // Every ring of the port, in line time (samples).
    void ring(std::int64_t at);
    // Every caller ID of the port; true when it is a copy of the call's last DTMF one.
    bool repeats(const CallerId& id, CallerIdVia via, std::int64_t at);

private:
    bool sameCall(std::int64_t at) const;

    std::optional<CallerId> lastDtmf_;
    std::int64_t lastEvent_ = -1;
};

}  // namespace bina::dsp
