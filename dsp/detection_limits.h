#pragma once

#include <algorithm>
#include <cstdint>

#include "callerid_types.h"
#include "frame_power.h"

namespace bina::dsp {

// How the detection settings (the window's, bina-board's port sections, bina-decode's options)
// become receiver limits.
//
// twist1Db: how much louder the high tone (DTMF high group, the higher MF frequency) may be
//           than the low one. twist2Db: how much louder the low tone may be.
//           0 or less selects the receiver's standard limit for that direction; positive values
//           are used as given, capped at kMaxTwistDb.
// thresholdDbm0: weakest level, per tone for DTMF/MF and of the signal for FSK, still detected;
//           clamped to [kMinThresholdDbm0, 0].
// Both name the last value still accepted. The receivers' checks are strict and on real tone
// blocks fall a little inside their nominal value, so each limit is handed over widened by a
// margin: measured so that a signal at the limit passes for every digit and 3 dB beyond does not.
inline constexpr int kMaxTwistDb = 30;
inline constexpr int kMinThresholdDbm0 = -60;
inline constexpr int kMaxThresholdDbm0 = 0;

// The values a setting accepts, both ends included: the one place the board, bina-board's
// settings and the messages that name a range take them from.
struct SettingRange {
    int low;
    int high;
    constexpr bool holds(int value) const { return value >= low && value <= high; }
};
inline constexpr SettingRange kTwistRangeDb{0, kMaxTwistDb};
inline constexpr SettingRange kThresholdRangeDbm0{kMinThresholdDbm0, kMaxThresholdDbm0};

// spandsp's DTMF receiver defaults (dtmf.c): low group louder 8 dB, high group louder 4 dB.
inline constexpr int kDtmfStandardLowLouderDb = 8;
inline constexpr int kDtmfStandardHighLouderDb = 4;
// spandsp's R2 MF receiver checks 7 dB either way and -36.5 dBm0 per tone internally; our
// limits can only tighten those.
inline constexpr int kMfStandardTwistDb = 7;
inline constexpr double kMfFloorDbm0 = -36.5;

// dtmf_rx (whole dB) failed every digit at its nominal threshold or twist and some 1.5 dB inside
// it; the MF gate loses up to half a dB on level and twist; fsk_rx's carrier cutoff is sharp
// (0.5 dB under it nothing is demodulated) and sits right at the level.
inline constexpr int kDtmfMarginDb = 2;
inline constexpr double kMfMarginDb = 1.0;
inline constexpr float kFskCutoffMarginDb = 1.0f;

// A frame whose whole power is this far under the weakest level handed to a receiver (a DTMF
// tone at its threshold less kDtmfMarginDb) cannot hold anything they detect, so the band-pass
// filters skip it and the DTMF and MF receivers may rest on it (a block of them spans at most
// three such frames: still 5 dB short of the two tones they need). A tone at that level still reaches the gate when it
// fills a sixth of a frame.
inline constexpr int kSoundMarginDb = 6;

// Such a frame may still be loud with nothing in the receivers' bands: the ring's 25 Hz. Through
// toneBandEnergy any tone from DTMF's lowest (697 Hz) up keeps at least 240.4 times its energy,
// the ring at -5 dBm0 less than the sound floor of a -48 dBm0 threshold times that: a frame whose
// toneBandEnergy is under the sound floor times this (3 dB lower again, for tones that share the
// frame) holds nothing the receivers detect either.
inline constexpr double kInBandShareOfSoundFloor = 240.4 / 2;

constexpr int twistLimitDb(int settingDb, int standardDb)
{
    if (settingDb <= 0)
        return standardDb;
    return settingDb < kMaxTwistDb ? settingDb : kMaxTwistDb;
}

constexpr int effectiveThresholdDbm0(int settingDbm0)
{
    if (settingDbm0 < kMinThresholdDbm0)
        return kMinThresholdDbm0;
    return settingDbm0 > kMaxThresholdDbm0 ? kMaxThresholdDbm0 : settingDbm0;
}

// The sound floor of the threshold setting (see kSoundMarginDb), as a frame's energy
// (frameEnergy of kFrameSamples samples).
inline std::int64_t soundFloorEnergy(int thresholdDbm0)
{
    const int floor = effectiveThresholdDbm0(thresholdDbm0) - kDtmfMarginDb - kSoundMarginDb;
    return static_cast<std::int64_t>(meanSquareAtDbm0(floor) * kFrameSamples);
}

// The MF receiver's: r2_mf_rx hears no tone under kMfFloorDbm0 whatever the threshold, so under a
// wide threshold it may rest on frames that the others must still hear.
inline std::int64_t mfSoundFloorEnergy(int thresholdDbm0)
{
    const auto mfFloor =
        static_cast<std::int64_t>(meanSquareAtDbm0(kMfFloorDbm0 - kMfMarginDb - kSoundMarginDb) * kFrameSamples);
    return std::max(soundFloorEnergy(thresholdDbm0), mfFloor);
}

}  // namespace bina::dsp
