#pragma once

#include "callerid_types.h"

namespace bina::dsp {

// Every setting a port's receivers take (from the window, bina-board or bina-decode), changeable
// between blocks.
struct ReceiverSettings {
    int twist1Db = 10;        // normal twist limit (high group louder than low group), dB
    int twist2Db = 0;         // reverse twist limit (low group louder), dB
    int thresholdDbm0 = -30;  // weakest tone / FSK level still detected
    Signalling signalling = Signalling::Dtmf;
    bool fsk = false;  // FSK receivers on
    FskModems fskModems = FskModems::All;
    int digitTimeoutMs = 1000;  // longest gap inside a caller-ID message before it is dropped
    int maxDigits = 20;         // longest number kept
    int maxNameLength = 64;     // longest name kept
    char replacement = '@';     // shown in place of an unprintable character
    int ringMergeGapMs = 1000;  // bursts closer than this are one ring

    bool operator==(const ReceiverSettings&) const = default;
};

}  // namespace bina::dsp
