#pragma once

#include "component/softboard/call_filter.h"
#include "dsp/callerid_types.h"
#include "dsp/detection_limits.h"
#include "dsp/receiver_settings.h"

#include <QString>

namespace bina::softboard {

// Everything the board's user (the window, bina-board, a remote window) can set on one port.
struct PortOptions {
    dsp::ReceiverSettings receiver;
    EventFilterOptions filter;

    bool operator==(const PortOptions&) const = default;
};

// Limits the board accepts; a value outside them is refused and nothing changes. Twist and
// threshold: exactly what the receivers can honour (dsp::kTwistRangeDb, dsp::kThresholdRangeDbm0).
inline constexpr dsp::SettingRange kCallerIdRingsRange{0, 16};
inline constexpr dsp::SettingRange kRingMergeGapRangeMs{0, 10000};
inline constexpr dsp::SettingRange kDigitTimeoutRangeMs{100, 10000};
inline constexpr dsp::SettingRange kMaxDigitsRange{1, 32};
inline constexpr dsp::SettingRange kPickUpSettleRangeMs{0, 60000};

// A refusal naming the setting, the value and its range, or empty when the value is in it.
QString checkRange(const char* what, int value, dsp::SettingRange range);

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
