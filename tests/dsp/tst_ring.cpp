// Ring detection: counted on cadences, never triggered by speech, tones, FSK or noise.

#include "run_receiver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace bina::dsp::test {
namespace {

// Brazilian cadence: 1 s on, 4 s off.
Samples cadence(int rings, double levelDbm0, double hz)
{
    Samples out;
    for (int i = 0; i < rings; ++i) {
        const Samples part = concat({tone(1.0, levelDbm0, hz), silence(4.0)});
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

void expectRingsAt(const std::vector<PortEvent>& rings, const std::vector<std::int64_t>& burstStarts)
{
    ASSERT_EQ(rings.size(), burstStarts.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
        EXPECT_GE(rings[i].samplePosition, burstStarts[i] + msToSamples(150));
        EXPECT_LE(rings[i].samplePosition, burstStarts[i] + msToSamples(300));
    }
}

struct CadenceCase {
    std::string name;
    int rings;
    double levelDbm0;
    double hz;
    double noiseDbm0 = 0;  // 0: digital silence between bursts
    int leadSamples = 0;   // quiet before the first burst, so bursts need not start on a frame
};
void PrintTo(const CadenceCase& c, std::ostream* os)
{
    *os << c.name;
}
class RingCadence : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(RingCadence, OneEventPerBurstNearItsStart)
{
    const CadenceCase& c = GetParam();
    Samples signal = concat({Samples(static_cast<std::size_t>(c.leadSamples), 0), cadence(c.rings, c.levelDbm0, c.hz)});
    if (c.noiseDbm0 != 0)
        signal = mix(signal, whiteNoise(static_cast<double>(signal.size()) / kSampleRate, c.noiseDbm0));
    const Decoded r = run(signal);
    std::vector<std::int64_t> starts;
    for (int i = 0; i < c.rings; ++i)
        starts.push_back(c.leadSamples + static_cast<std::int64_t>(i) * 5 * kSampleRate);
    expectRingsAt(r.events, starts);
}

INSTANTIATE_TEST_SUITE_P(Bursts, RingCadence,
                         ::testing::Values(CadenceCase{"Brazil25HzLoud", 3, -3, 25},
                                           CadenceCase{"Brazil25HzWeak", 3, -20, 25},
                                           CadenceCase{"Low15Hz", 2, -10, 15}, CadenceCase{"High50Hz", 2, -10, 50},
                                           CadenceCase{"Edge70Hz", 2, -10, 70},
                                           // Quiet lines between bursts: the filters rest and restart.
                                           CadenceCase{"Brazil25HzOverNoiseFloor", 3, -20, 25, -50, 4043},
                                           CadenceCase{"Brazil25HzNearFloor", 2, -33, 25, -50, 2003},
                                           CadenceCase{"Low15HzWeakAfterQuiet", 2, -30, 15, -50, 2003},
                                           CadenceCase{"Edge70HzOffFrame", 2, -20, 70, 0, 37}),
                         [](const auto& info) { return info.param.name; });

TEST(Ring, SimulatedCallRingsAsOften)
{
    CallSpec spec;
    spec.signalling = SimSignalling::Bell202;
    spec.number = "1133224455";
    spec.ringsBefore = 1;
    spec.ringsAfter = 3;
    ReceiverSettings s;
    s.fsk = true;
    const Decoded r = run(synthesizeCall(spec), s);
    EXPECT_EQ(r.ofKind(PortEvent::Kind::Ring).size(), 4u);
    ASSERT_EQ(r.ofKind(PortEvent::Kind::CallerId).size(), 1u);
    // Caller ID between the first and second ring.
    EXPECT_EQ(r.events[1].kind, PortEvent::Kind::CallerId);
}

struct BurstCase {
    std::string name;
    double seconds;
    std::size_t rings;
};
void PrintTo(const BurstCase& c, std::ostream* os)
{
    *os << c.name;
}
class BurstLength : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstLength, NeedsAboutAHundredFiftyMs)
{
    const Decoded r = run(concat({tone(GetParam().seconds, -10, 25), silence(1.0)}));
    EXPECT_EQ(r.ofKind(PortEvent::Kind::Ring).size(), GetParam().rings);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BurstLength,
                         ::testing::Values(BurstCase{"Ms80", 0.08, 0}, BurstCase{"Ms120", 0.12, 0},
                                           BurstCase{"Ms200", 0.2, 1}),
                         [](const auto& info) { return info.param.name; });

TEST(Ring, BurstsWithinTheMergeGapAreOneRing)
{
    // 0.4 s on, 0.2 s off, 0.4 s on: one ring at the default 1000 ms gap, two at 100 ms.
    const Samples doubleBurst =
        concat({synthesizeRingBurst(0.4), silence(0.2), synthesizeRingBurst(0.4), silence(3.0)});
    EXPECT_EQ(run(doubleBurst).ofKind(PortEvent::Kind::Ring).size(), 1u);
    ReceiverSettings s;
    s.ringMergeGapMs = 100;
    EXPECT_EQ(run(doubleBurst, s).ofKind(PortEvent::Kind::Ring).size(), 2u);
}

struct QuietCase {
    std::string name;
    std::function<Samples()> signal;
};
void PrintTo(const QuietCase& c, std::ostream* os)
{
    *os << c.name;
}
class NoRingNoDigits : public ::testing::TestWithParam<QuietCase> {};

TEST_P(NoRingNoDigits, NothingIsReported)
{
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
                      QuietCase{"LowVoice", [] { return speechLike(10.0, -6, 80); }},
                      QuietCase{"SpeechLikeInNoise",
                                [] { return mix(speechLike(8.0, -15, 200), whiteNoise(8.0, -35)); }},
                      QuietCase{"LowPitchedHum", [] { return tone(3.0, -10, 120); }},
                      // Mains hum in the ring band, but speech carries most of the power.
                      QuietCase{"SpeechOverHum", [] { return mix(speechLike(8.0, -6, 260), tone(8.0, -30, 60)); }}),
    [](const auto& info) { return info.param.name; });

// Caller-ID signals are decoded but never taken for ringing, even loud.
TEST(Ring, CallerIdSignalsDoNotRing)
{
    Impairments loud;
    loud.levelDbm0 = -3;
    for (SimSignalling sig : {SimSignalling::Dtmf, SimSignalling::Mfp, SimSignalling::Bell202, SimSignalling::V23}) {
        ReceiverSettings s;
        s.signalling = sig == SimSignalling::Mfp ? Signalling::Mfp : Signalling::Dtmf;
        s.fsk = true;
        const Decoded r = run(callerId(sig, "1133224455", AbsenceReason::None, "Nome", FskFormat::Mdmf, loud), s);
        EXPECT_TRUE(r.ofKind(PortEvent::Kind::Ring).empty()) << static_cast<int>(sig);
        EXPECT_EQ(r.ofKind(PortEvent::Kind::CallerId).size(), 1u) << static_cast<int>(sig);
    }
}

}  // namespace
}  // namespace bina::dsp::test
