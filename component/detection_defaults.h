#pragma once

#include "component/ramalix.h"

#include <QChar>
#include <QString>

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

// IdleSettings' arguments besides the port and the signalling, each the window's unless changed.
struct IdleArguments {
    bool callerIdOn = kCallerIdOn;
    short callerIdRings = kCallerIdRings;
    short ringMergeGapMs = kRingMergeGapMs;
    bool reportRings = kReportRings;
    bool callerIdBeforeRing = kCallerIdBeforeRing;
    short digitTimeoutMs = kDigitTimeoutMs;
    short maxDigits = kMaxDigits;
    char replacement = kReplacement[0];
};

// IdleSettings as "Aplica Configurações" sends it; signalling comes back as the board wrote it.
inline short idleSettings(Ramalix& board, short port, short& signalling, const IdleArguments& args = {})
{
    return board.IdleSettings(port, args.callerIdOn, args.callerIdRings, args.ringMergeGapMs, args.reportRings,
                              args.callerIdBeforeRing, signalling, args.digitTimeoutMs, args.maxDigits,
                              QString(QChar::fromLatin1(args.replacement)));
}

}  // namespace bina::detection
