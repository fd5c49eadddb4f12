#pragma once

#include "absence_reason.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bina::dsp {

inline constexpr int kSampleRate = 8000;

// Line time as a number of samples at kSampleRate; a negative time is none.
constexpr std::int64_t msToSamples(std::int64_t ms)
{
    return ms * kSampleRate / 1000;
}
inline std::size_t secondsToSamples(double seconds)
{
    return seconds <= 0.0 ? 0 : static_cast<std::size_t>(std::lround(seconds * kSampleRate));
}

// How a caller's number is sent in-band before or between the rings; None: neither receiver
// listens (rings and, when on, FSK only).
enum class Signalling { Dtmf, Mfp, None };

// Which FSK receivers listen when FSK is on: all of them (Bell 202, V.23 and the Japanese
// caller ID on V.23), or one.
enum class FskModems { All, Bell202, V23, Jclip };

// The receiver a caller ID came through (Bell 202 and V.23 share one, see fsk_callerid.h).
enum class CallerIdVia { Dtmf, Mfp, Fsk, Jclip };

struct CallerId {
    std::string number;  // digits, + * # or the replacement, at most ReceiverSettings::maxDigits characters
    std::string name;    // printable text (UTF-8), empty when the line sent none
    AbsenceReason reason = AbsenceReason::None;
    CallerIdVia via = CallerIdVia::Dtmf;  // set by the port's receiver chain
    std::string dialled{};                // the number the caller dialled, when the line sends it (Japan), as number
};

struct PortEvent {
    enum class Kind { Ring, CallerId };
    Kind kind = Kind::Ring;
    std::int64_t samplePosition = 0;  // sample index (from the receiver's first sample) at which it was recognised
    CallerId callerId;                // for Kind::CallerId
};

// MFP caller ID: pulsed, non-compelled forward R2 MF signals (spandsp's digit characters:
// '1'..'9', '0' for signal 10, 'B'..'F' for signals 11..15). A message is
// kMfpStart, then the digits or one absence signal, then kMfpEnd.
inline constexpr char kMfpStart = 'D';        // signal 13
inline constexpr char kMfpEnd = 'F';          // signal 15
inline constexpr char kMfpPrivate = 'B';      // signal 11: number withheld
inline constexpr char kMfpUnavailable = 'C';  // signal 12: number not available
inline constexpr int kMfpToneMs = 100;
inline constexpr int kMfpGapMs = 100;

// DTMF caller ID timing on the line (ETSI EN 300 659-1 style).
inline constexpr int kDtmfToneMs = 70;
inline constexpr int kDtmfGapMs = 70;

struct ReceiverStats {
    std::uint64_t droppedMessages = 0;  // cut off before the terminator / timed out
    std::uint64_t badChecksums = 0;     // FSK messages with a bad checksum
};

}  // namespace bina::dsp
