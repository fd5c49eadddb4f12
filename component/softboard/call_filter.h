#pragma once

#include "dsp/callerid_types.h"
#include "dsp/repeated_callerid.h"

#include <cstdint>

namespace bina::softboard {

// Which receiver events of a port are reported, as IdleSettings sets it.
struct EventFilterOptions {
    bool callerIdOn = true;          // false: caller IDs are never reported, rings still are
    int callerIdRings = 2;           // a caller ID counts only before ring number N of its call; 0 = any time
    bool reportRings = true;         // false: rings are counted but not reported
    bool callerIdBeforeRing = true;  // false: a caller ID before the first ring is ignored (after-ring lines)

    bool operator==(const EventFilterOptions&) const = default;
};

// Follows the calls on one port (a call is rings less than kCallGapMs apart, plus what comes just
// before them) and decides which events reach the window. Runs on the port's worker thread, in
// line time (sample positions), so it is independent of how fast the audio is processed.
class CallFilter {
public:
    static constexpr int kCallGapMs = dsp::kCallGapMs;

    void setOptions(const EventFilterOptions& options) { options_ = options; }
    const EventFilterOptions& options() const { return options_; }

    // Nothing from samples before `untilSample` is reported (the hook switch settling).
    void muteUntil(std::int64_t untilSample);

    // Heard while the hook switch settles: a transient, not the line.
    bool muted(const dsp::PortEvent& event) const { return event.samplePosition < mutedUntil_; }

    // Updates the call state with the event and says whether to report it.
    bool pass(const dsp::PortEvent& event);

private:
    EventFilterOptions options_;
    std::int64_t lastRingSample_ = 0;
    int ringsInCall_ = 0;
    std::int64_t mutedUntil_ = 0;
};

}  // namespace bina::softboard
