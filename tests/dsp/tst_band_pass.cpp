// The band-pass in front of the DTMF and FSK receivers, and the gate that runs it only on sound.

#include "dsp/band_pass.h"
#include "dsp/detection_limits.h"
#include "run_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace bina::dsp::test {
namespace {

using S = SimSignalling;

// Mean square of the filtered frames over the last half of the signal, against the input's.
double gainDb(BandPass& band, const Samples& in)
{
    double before = 0, after = 0;
    for (std::size_t at = 0; at + kFrameSamples <= in.size(); at += kFrameSamples) {
        const std::int16_t* out = band.frame(in.data() + at, kFrameSamples, true);
        if (at < in.size() / 2)
            continue;
        for (int i = 0; i < kFrameSamples; ++i) {
            before += static_cast<double>(in[at + i]) * in[at + i];
            after += static_cast<double>(out[i]) * out[i];
        }
    }
    return 10.0 * std::log10(after / before);
}

TEST(BandPass, PassesItsTonesAndCutsOutsideTheBand)
{
    BandPass band(500, 2200, {697, 1633});
    // The weakest listed tone at unity, the band's middle a little over it.
    EXPECT_NEAR(gainDb(band, tone(0.2, -10, 697)), 0.0, 0.2);
    EXPECT_NEAR(gainDb(band, tone(0.2, -10, 1633)), 0.3, 0.4);
    EXPECT_GT(gainDb(band, tone(0.2, -10, 1000)), 0.2);
    EXPECT_LT(gainDb(band, tone(0.2, -10, 1000)), 1.5);
    EXPECT_LT(gainDb(band, tone(0.2, -10, 150)), -18.0);
    EXPECT_LT(gainDb(band, tone(0.2, -10, 3600)), -12.0);
}

TEST(BandPass, QuietFramesPassUntouched)
{
    BandPass band(1000, 2400, {1200, 2200});
    const Samples x = tone(0.01, -40, 300);
    EXPECT_EQ(band.frame(x.data(), kFrameSamples, false), x.data());
    EXPECT_NE(band.frame(x.data(), kFrameSamples, true), x.data());
}

TEST(BandPass, RestartsFromRestAfterQuiet)
{
    // After a quiet frame the filter forgets the loud tone before it: a frame of zeros comes out
    // as zeros, not as the tone's tail.
    BandPass band(500, 2200, {697, 1633});
    const Samples loud = tone(0.1, -3, 1000);
    for (std::size_t at = 0; at + kFrameSamples <= loud.size(); at += kFrameSamples)
        band.frame(loud.data() + at, kFrameSamples, true);
    const Samples zeros(kFrameSamples, 0);
    band.frame(zeros.data(), kFrameSamples, false);
    const std::int16_t* out = band.frame(zeros.data(), kFrameSamples, true);
    for (int i = 0; i < kFrameSamples; ++i)
        ASSERT_EQ(out[i], 0) << i;
}

ReceiverSettings settingsFor(S s)
{
    ReceiverSettings r;
    r.signalling = s == S::Mfp ? Signalling::Mfp : Signalling::Dtmf;
    r.fsk = s == S::Bell202 || s == S::V23;
    return r;
}

bool decodedExactly(const CallSpec& spec, const Samples& audio)
{
    const auto ids = run(audio, settingsFor(spec.signalling)).ofKind(PortEvent::Kind::CallerId);
    return ids.size() == 1 && ids[0].callerId.number == spec.number && ids[0].callerId.name == spec.name;
}

CallSpec noisyCall(S s, const std::string& number, double snrDb, std::uint32_t seed)
{
    CallSpec spec;
    spec.signalling = s;
    spec.number = number;
    if (s == S::Bell202 || s == S::V23) {
        spec.name = "MARIA SOUZA";
        spec.ringsBefore = 1;
    }
    spec.ringsAfter = 0;
    spec.impairments.snrDb = snrDb;
    spec.impairments.seed = seed;
    return spec;
}

// White noise across the whole voice band. Without the band-pass these seeds gave DTMF 0 of 10
// and Bell 202 0 of 20 at 6 dB, V.23 1 of 20 at 8 dB; with it 10, 11 and 15.
struct NoiseCase {
    std::string name;
    S signalling;
    double snrDb;
    int calls;
    int atLeast;
};
void PrintTo(const NoiseCase& c, std::ostream* os)
{
    *os << c.name;
}
class InWhiteNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(InWhiteNoise, CallsDecode)
{
    const NoiseCase& c = GetParam();
    int decoded = 0;
    for (int n = 0; n < c.calls; ++n) {
        const std::string number = "11" + std::to_string(33224400 + 17 * n);
        const CallSpec spec = noisyCall(c.signalling, number, c.snrDb, 100u + static_cast<std::uint32_t>(n));
        decoded += decodedExactly(spec, synthesizeCall(spec));
    }
    EXPECT_GE(decoded, c.atLeast) << "of " << c.calls;
}

INSTANTIATE_TEST_SUITE_P(Snr, InWhiteNoise,
                         ::testing::Values(NoiseCase{"DtmfAt6Db", S::Dtmf, 6, 10, 10},
                                           NoiseCase{"Bell202At6Db", S::Bell202, 6, 20, 8},
                                           NoiseCase{"V23At8Db", S::V23, 8, 20, 12}),
                         [](const auto& info) { return info.param.name; });

// A caller ID starting right after a quiet stretch: the gate opens on its first frames and the
// filter starts from rest there. Wherever in a frame the first tone begins, and at the weakest
// level the default threshold takes, the first digit (or the first bits) must not be lost.
struct OnsetCase {
    std::string name;
    S signalling;
    double levelDbm0;
};
void PrintTo(const OnsetCase& c, std::ostream* os)
{
    *os << c.name;
}
class AfterQuiet : public ::testing::TestWithParam<OnsetCase> {};

TEST_P(AfterQuiet, FirstSymbolIsKept)
{
    const OnsetCase& c = GetParam();
    Impairments imp;
    imp.levelDbm0 = c.levelDbm0;
    const Samples id = callerId(c.signalling, "1133224455", AbsenceReason::None, {}, FskFormat::Mdmf, imp);
    for (int offset : {0, 1, 13, 40, 66, 79}) {
        Samples quiet = silence(0.5);
        quiet.resize(quiet.size() + static_cast<std::size_t>(offset), 0);
        const auto ids = run(concat({quiet, id}), settingsFor(c.signalling)).ofKind(PortEvent::Kind::CallerId);
        ASSERT_EQ(ids.size(), 1u) << "offset " << offset;
        EXPECT_EQ(ids[0].callerId.number, "1133224455") << "offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Onsets, AfterQuiet,
                         ::testing::Values(OnsetCase{"Dtmf", S::Dtmf, -10}, OnsetCase{"DtmfAtThreshold", S::Dtmf, -30},
                                           OnsetCase{"Bell202", S::Bell202, -10},
                                           OnsetCase{"V23AtThreshold", S::V23, -30}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bina::dsp::test

namespace bina::dsp::test {
namespace {

// A ring under the band skips the filter (silence comes out) and the filter takes up again from
// its last samples: a tone right after it comes out as from a filter that heard the ring too, with
// no step from a cold start on the ring's swing.
TEST(BandPass, TakesUpAfterAnOutOfBandFrameWithoutAStep)
{
    const Samples ring = tone(0.1, -5, 25);
    const Samples next = mix(tone(0.02, -5, 25), tone(0.02, -40, 1000));
    BandPass heard(500, 2200, {697, 1633});
    BandPass skipped(500, 2200, {697, 1633});
    for (std::size_t at = 0; at + kFrameSamples <= ring.size(); at += kFrameSamples) {
        heard.frame(ring.data() + at, kFrameSamples, true);
        const std::int16_t* out = skipped.frame(ring.data() + at, kFrameSamples, FrameSound::OutOfBand);
        EXPECT_EQ(std::count(out, out + kFrameSamples, 0), kFrameSamples);
    }
    const std::int16_t* a = heard.frame(next.data(), kFrameSamples, true);
    const Samples fromHeard(a, a + kFrameSamples);
    const std::int16_t* b = skipped.frame(next.data(), kFrameSamples, FrameSound::InBand);
    for (int i = 0; i < kFrameSamples; ++i)
        EXPECT_NEAR(b[i], fromHeard[static_cast<std::size_t>(i)], 8) << i;
}

}  // namespace
}  // namespace bina::dsp::test

namespace bina::dsp::test {
namespace {

// The in-band gate's measure, frame by frame: every tone a receiver listens for keeps at least the
// gain the gate's limit counts on (kInBandShareOfSoundFloor is half of it), the ring all but none.
struct ToneBandCase {
    std::string name;
    double hz;
    double levelDbm0;
    double leastDb;  // kept against the tones' least gain, per frame
    double mostDb;
};
void PrintTo(const ToneBandCase& c, std::ostream* os)
{
    *os << c.name;
}
class ToneBand : public ::testing::TestWithParam<ToneBandCase> {};

TEST_P(ToneBand, KeepsTheTonesAndDropsTheRing)
{
    const ToneBandCase& c = GetParam();
    const Samples s = tone(0.3, c.levelDbm0, c.hz);
    const double least = 2 * kInBandShareOfSoundFloor;
    for (std::size_t at = kFrameSamples; at + kFrameSamples <= s.size(); at += kFrameSamples) {
        const double kept = toneBandEnergy(s.data() + at, kFrameSamples) /
                            static_cast<double>(frameEnergy(s.data() + at, kFrameSamples)) / least;
        EXPECT_GE(10 * std::log10(kept), c.leastDb) << "frame at " << at;
        EXPECT_LE(10 * std::log10(kept), c.mostDb) << "frame at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, ToneBand,
    ::testing::Values(ToneBandCase{"DtmfLowest", 697, -30, -0.3, 0.5}, ToneBandCase{"Dtmf941", 941, -30, 0, 6},
                      ToneBandCase{"DtmfHighest", 1633, -30, 0, 12}, ToneBandCase{"MfLowest", 700, -30, -0.3, 0.5},
                      ToneBandCase{"MfHighest", 1700, -30, 0, 12}, ToneBandCase{"Bell202Mark", 1200, -40, 0, 12},
                      ToneBandCase{"V23Space", 2100, -40, 0, 12}, ToneBandCase{"Bell202Space", 2200, -40, 0, 4},
                      ToneBandCase{"Ring25Hz", 25, -5, -200, -80}, ToneBandCase{"Ring15Hz", 15, -3, -200, -75},
                      ToneBandCase{"Ring70Hz", 70, -5, -200, -55}),
    [](const auto& info) { return info.param.name; });

// Its vectorized sums against the filter written out, on full-scale noise with both extremes.
TEST(ToneBand, IsTheFilteredFramesEnergy)
{
    Samples s = whiteNoise(0.1, 3, 9);
    s[100] = s[101] = -32768;
    s[110] = 32767;
    const std::array<int, 11> taps{1, 4, 3, -8, -14, 0, 14, 8, -3, -4, -1};
    for (std::size_t at = kFrameSamples; at + kFrameSamples <= s.size(); at += kFrameSamples) {
        double energy = 0;
        for (std::size_t n = at; n < at + kFrameSamples; ++n) {
            double y = 0;
            for (std::size_t j = 0; j < taps.size(); ++j)
                y += taps[j] * static_cast<double>(s[n - j]);
            energy += y * y;
        }
        EXPECT_NEAR(toneBandEnergy(s.data() + at, kFrameSamples), energy, energy * 1e-6) << "frame at " << at;
    }
}

}  // namespace
}  // namespace bina::dsp::test
