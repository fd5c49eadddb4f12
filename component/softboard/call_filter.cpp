#include "component/softboard/call_filter.h"

#include <algorithm>

namespace bina::softboard {

void CallFilter::muteUntil(std::int64_t untilSample)
{
    mutedUntil_ = std::max(mutedUntil_, untilSample);
}

bool CallFilter::pass(const dsp::PortEvent& event)
{
    const std::int64_t gap = dsp::msToSamples(kCallGapMs);
    if (ringsInCall_ > 0 && event.samplePosition - lastRingSample_ > gap)
        ringsInCall_ = 0;

    const bool muted = event.samplePosition < mutedUntil_;
    if (event.kind == dsp::PortEvent::Kind::Ring) {
        ++ringsInCall_;
        lastRingSample_ = event.samplePosition;
        return options_.reportRings && !muted;
    }
    if (!options_.callerIdOn || muted)
        return false;
    if (options_.callerIdRings > 0 && ringsInCall_ >= options_.callerIdRings)
        return false;
    return options_.callerIdBeforeRing || ringsInCall_ > 0;
}

}  // namespace bina::softboard
