// Ring detection: counted on cadences, never triggered by speech, tones, FSK or noise.

#include "run_receiver.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <functional>
#include <string>

namespace bina::dsp::test {
namespace {

// Brazilian cadence: 1 s on, 4 s off.
Samples cadence(int rings, double levelDbm0, double hz, double onSeconds = 1.0) {
    Samples out;
    for (int i = 0; i < rings; ++i) {
        const Samples part = concat({ringBurst(onSeconds, levelDbm0, hz), silence(4.0)});
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct CadenceCase {
    std::string name;
    int rings;
    double levelDbm0;
    double hz;
};
void PrintTo(const CadenceCase& c, std::ostream* os) { *os << c.name; }
class RingCadence : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(RingCadence, OneEventPerBurstNearItsStart) {
    const CadenceCase& c = GetParam();
    const Decoded r = run(cadence(c.rings, c.levelDbm0, c.hz));
    const auto rings = r.ofKind(PortEvent::Kind::Ring);
    ASSERT_EQ(rings.size(), static_cast<std::size_t>(c.rings));
    for (int i = 0; i < c.rings; ++i) {
        const std::int64_t start = static_cast<std::int64_t>(i) * 5 * kSampleRate;
        EXPECT_GE(rings[i].samplePosition, start + 150 * 8);
        EXPECT_LE(rings[i].samplePosition, start + 400 * 8);
    }
    EXPECT_EQ(r.events.size(), rings.size());
}

INSTANTIATE_TEST_SUITE_P(Bursts, RingCadence,
                         ::testing::Values(CadenceCase{"Brazil25HzLoud", 3, -3, 25},
                                           CadenceCase{"Brazil25HzWeak", 3, -20, 25},
                                           CadenceCase{"Low15Hz", 2, -10, 15},
                                           CadenceCase{"High50Hz", 2, -10, 50},
                                           CadenceCase{"Edge70Hz", 2, -10, 70}),
                         [](const auto& info) { return info.param.name; });

TEST(Ring, ShortBurstIsNotARing) {
    EXPECT_TRUE(run(concat({ringBurst(0.08), silence(1.0)})).events.empty());
}

TEST(Ring, BurstsWithinTheMergeGapAreOneRing) {
    // 0.4 s on, 0.2 s off, 0.4 s on: one ring at the default 1000 ms gap, two at 100 ms.
    const Samples doubleBurst = concat({ringBurst(0.4), silence(0.2), ringBurst(0.4), silence(3.0)});
    EXPECT_EQ(run(doubleBurst).ofKind(PortEvent::Kind::Ring).size(), 1u);
    ReceiverSettings s;
    s.ringMergeGapMs = 100;
    EXPECT_EQ(run(doubleBurst, s).ofKind(PortEvent::Kind::Ring).size(), 2u);
}

struct QuietCase {
    std::string name;
    std::function<Samples()> signal;
};
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }
class NoRingNoDigits : public ::testing::TestWithParam<QuietCase> {};

TEST_P(NoRingNoDigits, NothingIsReported) {
    // Every receiver on, the most sensitive threshold.
    for (Signalling sig : {Signalling::Dtmf, Signalling::Mfp}) {
        ReceiverSettings s;
        s.signalling = sig;
        s.fsk = true;
        s.thresholdDbm0 = -40;
        const Decoded r = run(GetParam().signal(), s);
        EXPECT_TRUE(r.events.empty()) << "first event kind " << static_cast<int>(r.events.front().kind);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, NoRingNoDigits,
    ::testing::Values(QuietCase{"Silence", [] { return silence(6.0); }},
                      QuietCase{"LoudWhiteNoise", [] { return whiteNoise(10.0, -10); }},
                      QuietCase{"QuietWhiteNoise", [] { return whiteNoise(10.0, -35, 3); }},
                      QuietCase{"SpeechLike", [] { return speechLike(10.0, -12); }},
                      QuietCase{"SpeechLikeInNoise",
                                [] {
                                    Samples s = speechLike(8.0, -15);
                                    const Samples n = whiteNoise(8.0, -35);
                                    for (std::size_t i = 0; i < s.size(); ++i)
                                        s[i] = static_cast<std::int16_t>(s[i] + n[i]);
                                    return s;
                                }},
                      QuietCase{"LowPitchedHum", [] { return ringBurst(3.0, -10, 120); }}),
    [](const auto& info) { return info.param.name; });

// Caller-ID signals are decoded but never taken for ringing.
TEST(Ring, CallerIdSignalsDoNotRing) {
    ReceiverSettings s;
    s.fsk = true;
    const Samples tones = concat({dtmf("A1133224455C", -3), fsk(Modem::Bell202, CLASS_SDMF_CALLERID, {{0, "010215301133"}}, -3)});
    EXPECT_TRUE(run(tones, s).ofKind(PortEvent::Kind::Ring).empty());
    s.signalling = Signalling::Mfp;
    EXPECT_TRUE(run(mfp("D1133224455F", -3), s).ofKind(PortEvent::Kind::Ring).empty());
}

}  // namespace
}  // namespace bina::dsp::test
