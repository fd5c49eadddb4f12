#pragma once

#include "component/softboard/call_filter.h"
#include "dsp/callerid_types.h"
#include "dsp/detection_limits.h"

#include <QString>

namespace bina::softboard {

// Everything the window can set on one port.
struct PortOptions {
    dsp::ReceiverSettings receiver;
    EventFilterOptions filter;
};

// Limits the board accepts; a value outside them is refused and nothing changes.
// Twist and threshold: exactly what the receivers can honour.
inline constexpr int kMaxTwistDb = dsp::kMaxTwistDb;
inline constexpr int kMinThresholdDb = dsp::kMinThresholdDbm0;
inline constexpr int kMaxThresholdDb = dsp::kMaxThresholdDbm0;
inline constexpr int kMaxCallerIdRings = 16;
inline constexpr int kMaxRingMergeGapMs = 10000;
inline constexpr int kMinDigitTimeoutMs = 100;
inline constexpr int kMaxDigitTimeoutMs = 10000;
inline constexpr int kMaxDigits = 32;
inline constexpr int kMaxPickUpSettleMs = 60000;

// Each returns an empty text when the values were applied, otherwise the Portuguese reason and
// `options` is left as it was.
QString applyTwist(PortOptions& options, short twist1Db, short twist2Db);
QString applyThreshold(PortOptions& options, short thresholdDb);
QString applyFsk(PortOptions& options, short on);

struct IdleSettingsArgs {
    bool callerIdOn;
    short callerIdRings;
    short ringMergeGapMs;
    bool reportRings;
    bool callerIdBeforeRing;
    short signalling;  // 0 DTMF, 1 MFP
    short digitTimeoutMs;
    short maxDigits;
    QString replacement;
};
QString applyIdleSettings(PortOptions& options, const IdleSettingsArgs& args);

// The number IdleSettings writes back: the signalling type in force.
short signallingCode(const PortOptions& options);

}  // namespace bina::softboard
