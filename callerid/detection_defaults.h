#pragma once

// What the window's "Inicia Ramalix" puts in the detection boxes and "Aplica Configurações" hands
// the board: bina-board uses the same for a port whose section leaves a key out.
namespace bina::detection {

inline constexpr short kTwist1Db = 10;
inline constexpr short kTwist2Db = 0;
inline constexpr short kSilenceThresholdDb = -30;

// IdleSettings' fixed arguments, in the board's order.
inline constexpr bool kCallerIdOn = true;
inline constexpr short kCallerIdRings = 2;
inline constexpr short kRingMergeGapMs = 1000;
inline constexpr bool kReportRings = true;
inline constexpr bool kCallerIdBeforeRing = true;
inline constexpr short kDigitTimeoutMs = 1000;
inline constexpr short kMaxDigits = 20;
inline constexpr const char* kReplacement = "@";

}  // namespace bina::detection
