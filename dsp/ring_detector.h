#pragma once

#include <array>
#include <cstdint>

namespace bina::dsp {

// Ringing as a line interface passes it: a 15..70 Hz signal (Brazil: 25 Hz, 1 s on / 4 s off)
// carrying most of the line's power.
//
// The signal is low-passed and decimated by 20 with a 3rd-order CIC filter (nulls at multiples of
// 400 Hz keep voice-band signals from aliasing into the ring band) and DC-blocked at 400 Hz. The
// CIC is computed in its direct form, one integer dot product of its 58-sample response a kept
// output, which the vectorizer makes a few multiply-adds a group; it gives exactly what the
// integrator and comb form gives. Every 20 ms window is "ringing" when the low band holds at least
// kRingMinDbm0 in it and over the last 80 ms, with half of the line's AC power, and the crossings
// over the last 160 ms (or since the filters left rest, so line noise before a burst does not
// count) put its frequency in 10..90 Hz. kRingMinBurstMs of ringing windows in a
// row make a ring, reported once; ringing that resumes within the merge gap of the last ringing
// window belongs to the same ring.
//
// A block whose whole power (plain sum of squares) is under kRingMinDbm0 cannot be ringing. After
// kRingSettleMs of such blocks in a row (the filters have rung out, the last window has closed)
// the filters skip them and start again from rest when sound returns. No ring in 15..70 Hz stays
// under its own mean power for that long, so a slow or weak ring is never cut.
inline constexpr double kRingMinDbm0 = -35.0;
inline constexpr int kRingSettleMs = 40;
inline constexpr int kRingMinBurstMs = 150;
// NTT's CAR, which asks the phone to take the caller ID, rings at 16 Hz for 0.5 s at a time; the
// ringing after it lasts 1 s. On a Japanese line only a burst this long is a ring.
inline constexpr int kRingPastCarMs = 750;

class RingDetector {
public:
    // True when a ring was recognised within this block.
    bool process(const std::int16_t* samples, int count, int mergeGapMs);
    // The same with the block's frameEnergy() already taken.
    bool process(const std::int16_t* samples, int count, int mergeGapMs, std::int64_t energy);
    void reset();
    // How long ringing must last to be a ring (kRingMinBurstMs unless told).
    void setMinBurstMs(int ms) { minBurstMs_ = ms; }

private:
    static constexpr int kDecimation = 20;
    static constexpr int kWindowDecimated = 8;  // 20 ms
    static constexpr int kPowerWindows = 4;     // 80 ms
    static constexpr int kCrossingWindows = 8;  // 160 ms
    // The CIC's response spans 58 samples: each output is taken over 64, the group just ended and
    // the 44 before it (the first six weigh nothing).
    static constexpr int kCicSpan = 64;
    static constexpr int kHistory = kCicSpan - kDecimation;
    static constexpr int kChunkGroups = 4;  // one 10 ms frame

    bool wholeFrame(const std::int16_t* x, int mergeGapMs);
    bool groupDone(int mergeGapMs);
    bool windowDone(int mergeGapMs);
    void quietBlock(int count, int mergeGapMs);
    void notRinging(int samples, int mergeGapMs);

    // The input the next CIC output spans: kHistory samples, then the group under way (phase_ of
    // it so far). Zeros after rest, as the filter's own state would be.
    std::array<std::int16_t, kCicSpan> span_{};
    int phase_ = 0;
    // The decimated low band: DC blocker, then the current window's energy and crossings. Taken
    // into locals for a frame's four outputs, so they need not go through memory one by one.
    struct LowBand {
        float dcIn = 0, dcOut = 0;
        int sign = 0;
        float energy = 0;
        int crossings = 0;
        void add(std::int32_t cic);
    };
    LowBand low_;

    // Current window.
    std::int64_t sum_ = 0;
    std::int64_t sumSquares_ = 0;
    int decimated_ = 0;

    // Recent windows.
    std::array<float, kPowerWindows> lowHistory_{};
    std::array<float, kPowerWindows> totalHistory_{};
    std::array<int, kCrossingWindows> crossingHistory_{};
    int windowIndex_ = 0;

    int ringingWindows_ = 0;  // consecutive ringing windows
    int quietSamples_ = 0;    // since the last ringing window
    bool inRing_ = false;     // a ring was reported and has not ended
    int quietRun_ = 0;        // samples of quiet blocks in a row
    bool resting_ = false;    // filters skipped since then
    int minBurstMs_ = kRingMinBurstMs;
};

}  // namespace bina::dsp
