#include "signal_measure.h"

#include "dsp/linesim.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bina::dsp;
using bina::test::peakFrequency;
using bina::test::powerDbm0;
using bina::test::Samples;
using bina::test::toneLevelDbm0;

CallSpec makeCall(SimSignalling signalling, std::string number, AbsenceReason reason = AbsenceReason::None,
                  std::string name = {}, FskFormat format = FskFormat::Mdmf)
{
    CallSpec spec;
    spec.signalling = signalling;
    spec.number = std::move(number);
    spec.reason = reason;
    spec.name = std::move(name);
    spec.fskFormat = format;
    return spec;
}

CallSpec withImpairments(CallSpec spec, double level, double twist, double offset)
{
    spec.impairments.levelDbm0 = level;
    spec.impairments.twistDb = twist;
    spec.impairments.offsetPercent = offset;
    return spec;
}

// --- What the transmitters send, as spandsp's own receivers hear it -------------------------------

std::string dtmfHeard(const Samples& s)
{
    std::string digits;
    dtmf_rx_state_t* rx = dtmf_rx_init(
        nullptr, [](void* user, const char* d, int len) { static_cast<std::string*>(user)->append(d, len); }, &digits);
    dtmf_rx(rx, s.data(), static_cast<int>(s.size()));
    dtmf_rx_free(rx);
    return digits;
}

std::string mfHeard(const Samples& s)
{
    std::string signals;
    r2_mf_rx_state_t* rx = r2_mf_rx_init(
        nullptr, 1,
        [](void* user, int code, int, int) {
            if (code > 0)
                static_cast<std::string*>(user)->push_back(static_cast<char>(code));
        },
        &signals);
    for (std::size_t at = 0; at < s.size(); at += 160)
        r2_mf_rx(rx, s.data() + at, static_cast<int>(std::min<std::size_t>(160, s.size() - at)));
    r2_mf_rx_free(rx);
    return signals;
}

struct ToneMessageCase {
    const char* label;
    CallSpec spec;
    std::string heard;
};

class ToneMessage : public ::testing::TestWithParam<ToneMessageCase> {};

TEST_P(ToneMessage, ReceiverHearsTheMessage)
{
    const auto& c = GetParam();
    const Samples s = synthesizeCallerId(c.spec);
    EXPECT_EQ(c.spec.signalling == SimSignalling::Dtmf ? dtmfHeard(s) : mfHeard(s), c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ToneMessage,
    ::testing::Values(
        ToneMessageCase{"DtmfNumber", makeCall(SimSignalling::Dtmf, "1133224455"), "A1133224455C"},
        ToneMessageCase{"DtmfPrivate", makeCall(SimSignalling::Dtmf, "", AbsenceReason::Private), "B10C"},
        ToneMessageCase{"DtmfUnavailable", makeCall(SimSignalling::Dtmf, "", AbsenceReason::Unavailable), "B00C"},
        ToneMessageCase{"DtmfReasonWinsOverNumber", makeCall(SimSignalling::Dtmf, "123", AbsenceReason::Private),
                        "B10C"},
        ToneMessageCase{"DtmfImpaired", withImpairments(makeCall(SimSignalling::Dtmf, "908070"), -20, 2, 1.0),
                        "A908070C"},
        ToneMessageCase{"MfpNumber", makeCall(SimSignalling::Mfp, "1234567890"), "D1234567890F"},
        ToneMessageCase{"MfpPrivate", makeCall(SimSignalling::Mfp, "", AbsenceReason::Private), "DBF"},
        ToneMessageCase{"MfpUnavailable", makeCall(SimSignalling::Mfp, "", AbsenceReason::Unavailable), "DCF"},
        ToneMessageCase{"MfpImpaired", withImpairments(makeCall(SimSignalling::Mfp, "5005"), -25, -3, -0.5), "D5005F"}),
    [](const auto& info) { return std::string(info.param.label); });

struct Field {
    std::uint8_t type;
    std::string body;
    bool operator==(const Field&) const = default;
};

struct FskMessageCase {
    const char* label;
    CallSpec spec;
    std::uint8_t type;
    std::vector<Field> fields;
};

std::ostream& operator<<(std::ostream& os, const Field& f)
{
    return os << "{0x" << std::hex << int(f.type) << std::dec << ", \"" << f.body << "\"}";
}

class FskMessage : public ::testing::TestWithParam<FskMessageCase> {};

TEST_P(FskMessage, ReceiverGetsTheFieldsWithAGoodChecksum)
{
    const auto& c = GetParam();
    const int standard = c.spec.signalling == SimSignalling::V23 ? ADSI_STANDARD_CLIP : ADSI_STANDARD_CLASS;
    std::vector<std::vector<std::uint8_t>> messages;
    adsi_rx_state_t* rx = adsi_rx_init(
        nullptr, standard,
        [](void* user, const std::uint8_t* msg, int len) {
            static_cast<std::vector<std::vector<std::uint8_t>>*>(user)->emplace_back(msg, msg + len);
        },
        &messages);
    const Samples s = synthesizeCallerId(c.spec);
    adsi_rx(rx, s.data(), static_cast<int>(s.size()));

    ASSERT_EQ(messages.size(), 1u) << "adsi_rx only delivers messages whose checksum is right";
    const auto& msg = messages.front();
    std::vector<Field> fields;
    std::uint8_t type = 0;
    const std::uint8_t* body = nullptr;
    int len = 0;
    int pos = adsi_next_field(rx, msg.data(), static_cast<int>(msg.size()), -1, &type, &body, &len);
    EXPECT_EQ(type, c.type);
    while ((pos = adsi_next_field(rx, msg.data(), static_cast<int>(msg.size()), pos, &type, &body, &len)) > 0)
        fields.push_back({type, std::string(reinterpret_cast<const char*>(body), static_cast<std::size_t>(len))});
    adsi_rx_free(rx);
    EXPECT_EQ(pos, -1) << "message structure corrupt";
    EXPECT_EQ(fields, c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FskMessage,
    ::testing::Values(
        FskMessageCase{
            "Bell202Sdmf",
            makeCall(SimSignalling::Bell202, "5511999998888", AbsenceReason::None, "ignored", FskFormat::Sdmf),
            0x04,
            {{0, "010112005511999998888"}}},
        FskMessageCase{"Bell202SdmfPrivate",
                       makeCall(SimSignalling::Bell202, "", AbsenceReason::Private, "", FskFormat::Sdmf),
                       0x04,
                       {{0, "01011200P"}}},
        // Sixteen characters: a length octet equal to DLE must not be doubled.
        FskMessageCase{"Bell202MdmfSixteenCharacterName",
                       makeCall(SimSignalling::Bell202, "1133224455", AbsenceReason::None, "Joaquim Silveira"),
                       0x80,
                       {{0x01, "01011200"}, {0x02, "1133224455"}, {0x07, "Joaquim Silveira"}}},
        FskMessageCase{"V23MdmfNumberOnly",
                       makeCall(SimSignalling::V23, "0800123456"),
                       0x80,
                       {{0x01, "01011200"}, {0x02, "0800123456"}}},
        FskMessageCase{"V23MdmfPrivate",
                       makeCall(SimSignalling::V23, "", AbsenceReason::Private),
                       0x80,
                       {{0x01, "01011200"}, {0x04, "P"}, {0x08, "P"}}},
        FskMessageCase{"V23MdmfUnavailableWithName",
                       makeCall(SimSignalling::V23, "", AbsenceReason::Unavailable, "Ana"),
                       0x80,
                       {{0x01, "01011200"}, {0x04, "O"}, {0x07, "Ana"}}},
        FskMessageCase{"V23NameWithControlCharacters",
                       makeCall(SimSignalling::V23, "12", AbsenceReason::None, "A\r\nB"),
                       0x80,
                       {{0x01, "01011200"}, {0x02, "12"}, {0x07, "A\r\nB"}}},
        FskMessageCase{"Bell202Shifted",
                       withImpairments(makeCall(SimSignalling::Bell202, "777", AbsenceReason::None, "Z"), -20, 0, -1.0),
                       0x80,
                       {{0x01, "01011200"}, {0x02, "777"}, {0x07, "Z"}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CallerIdSpec, RefusesWhatTheSignallingCannotSend)
{
    EXPECT_THROW(synthesizeCallerId(makeCall(SimSignalling::Dtmf, "12A4")), std::invalid_argument);
    EXPECT_THROW(synthesizeCallerId(makeCall(SimSignalling::Mfp, "12#")), std::invalid_argument);
    EXPECT_THROW(synthesizeCallerId(makeCall(SimSignalling::Dtmf, "")), std::invalid_argument);
    EXPECT_THROW(synthesizeCallerId(makeCall(SimSignalling::V23, "")), std::invalid_argument);
    EXPECT_THROW(synthesizeCallerId(makeCall(SimSignalling::Bell202, "1", AbsenceReason::None, std::string(200, 'x'))),
                 std::invalid_argument);
}

// --- Level and twist ------------------------------------------------------------------------------

struct ToneLevelCase {
    SimSignalling signalling;
    double level;
    double twist;
};

// The first digit of the number is '1', the second signal on the line: DTMF 697 + 1209 Hz at
// 1120..1680 (70 ms on, 70 off), R2 signal 1 1380 + 1500 Hz at 1600..2400 (100 ms on, 100 off).
struct DigitOne {
    double lowHz, highHz;
    std::size_t begin, end;
};

DigitOne digitOne(SimSignalling s)
{
    return s == SimSignalling::Dtmf ? DigitOne{697, 1209, 1120, 1680} : DigitOne{1380, 1500, 1600, 2400};
}

class ToneLevel : public ::testing::TestWithParam<ToneLevelCase> {};

TEST_P(ToneLevel, LowerToneAtLevelUpperToneAtLevelPlusTwist)
{
    const auto& c = GetParam();
    const Samples s = synthesizeCallerId(withImpairments(makeCall(c.signalling, "10"), c.level, c.twist, 0));
    const DigitOne d = digitOne(c.signalling);
    EXPECT_NEAR(toneLevelDbm0(s, d.begin + 40, d.end - 40, d.lowHz), c.level, 0.5);
    EXPECT_NEAR(toneLevelDbm0(s, d.begin + 40, d.end - 40, d.highHz), c.level + c.twist, 0.5);
    // And nothing sounds in the gap after it.
    EXPECT_LT(powerDbm0(s, d.end + 8, d.end + (d.end - d.begin) - 8), -90.0);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ToneLevel,
    ::testing::Values(ToneLevelCase{SimSignalling::Dtmf, -10, 0}, ToneLevelCase{SimSignalling::Dtmf, -23.5, 6},
                      ToneLevelCase{SimSignalling::Dtmf, -4, -5.5}, ToneLevelCase{SimSignalling::Dtmf, -38.3, 9},
                      ToneLevelCase{SimSignalling::Mfp, -12, 0}, ToneLevelCase{SimSignalling::Mfp, -31.2, 3.5},
                      ToneLevelCase{SimSignalling::Mfp, -8, -4}));

// One signalling and one figure (a level, an offset), for the tables below.
struct SignallingCase {
    SimSignalling signalling;
    double value;
};

class FskLevel : public ::testing::TestWithParam<SignallingCase> {};

TEST_P(FskLevel, PowerIsTheLevel)
{
    const auto& c = GetParam();
    const Samples s =
        synthesizeCallerId(withImpairments(makeCall(c.signalling, "1234", AbsenceReason::None, "Nome"), c.value, 0, 0));
    ASSERT_GT(s.size(), 1000u);
    EXPECT_NEAR(powerDbm0(s, 100, s.size() - 100), c.value, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Modems, FskLevel,
                         ::testing::Values(SignallingCase{SimSignalling::Bell202, -10},
                                           SignallingCase{SimSignalling::V23, -38.5},
                                           SignallingCase{SimSignalling::Bell202, -27.3},
                                           SignallingCase{SimSignalling::V23, -3}));

// --- Frequency offset ------------------------------------------------------------------------------

class Offset : public ::testing::TestWithParam<SignallingCase> {};

TEST_P(Offset, EveryToneMovesByThePercentageAndKeepsItsLevel)
{
    const auto& c = GetParam();
    const double percent = c.value;
    constexpr double kLevel = -15.0;
    const Samples s =
        synthesizeCallerId(withImpairments(makeCall(c.signalling, "10", AbsenceReason::None, "N"), kLevel, 0, percent));
    const double scale = 1.0 + percent / 100.0;
    std::vector<double> nominal;
    std::size_t begin = 0, end = 0;
    if (c.signalling == SimSignalling::Dtmf || c.signalling == SimSignalling::Mfp) {
        const DigitOne d = digitOne(c.signalling);
        nominal = {d.lowHz, d.highHz};
        begin = d.begin + 60;
        end = d.end - 60;
    } else {
        // The run of marks after the 300-bit seizure at 1200 bit/s: samples 2000..2533.
        nominal = {c.signalling == SimSignalling::Bell202 ? 1200.0 : 1300.0};
        begin = 2080;
        end = 2460;
    }
    // The transmitter's clock runs fast or slow, so the signal's timing moves with it.
    begin = static_cast<std::size_t>(static_cast<double>(begin) / scale);
    end = static_cast<std::size_t>(static_cast<double>(end) / scale);
    for (double f : nominal) {
        const double peak = peakFrequency(s, begin, end, f * 0.955, f * 1.045);
        EXPECT_NEAR(peak, f * scale, 1.0) << "nominal " << f << " Hz";
        EXPECT_NEAR(toneLevelDbm0(s, begin, end, peak), kLevel, 0.3) << "nominal " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, Offset,
    ::testing::Values(SignallingCase{SimSignalling::Dtmf, 0}, SignallingCase{SimSignalling::Dtmf, 1.5},
                      SignallingCase{SimSignalling::Dtmf, -2.5}, SignallingCase{SimSignalling::Mfp, 1},
                      SignallingCase{SimSignalling::Mfp, -3}, SignallingCase{SimSignalling::Bell202, 1},
                      SignallingCase{SimSignalling::V23, -1.5}, SignallingCase{SimSignalling::V23, 0}));

// --- Noise -------------------------------------------------------------------------------------------

struct SnrCase {
    SimSignalling signalling;
    double snr;
    double level;
};

class Snr : public ::testing::TestWithParam<SnrCase> {};

TEST_P(Snr, NoiseSitsBelowTheCallerIdPowerByTheSnr)
{
    const auto& c = GetParam();
    CallSpec spec = withImpairments(makeCall(c.signalling, "123456"), c.level, 2, 0);
    spec.ringsBefore = 0;
    spec.ringsAfter = 0;
    const Samples clean = synthesizeCall(spec);
    spec.impairments.snrDb = c.snr;
    const Samples noisy = synthesizeCall(spec);
    ASSERT_EQ(noisy.size(), clean.size());

    Samples noise(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
        noise[i] = static_cast<std::int16_t>(noisy[i] - clean[i]);

    // The signal's power while it sounds: 10 ms frames carrying at least half the loudest frame's power.
    constexpr std::size_t kFrame = 80;
    std::vector<double> framePower;
    for (std::size_t at = 0; at + kFrame <= clean.size(); at += kFrame)
        framePower.push_back(std::pow(10.0, powerDbm0(clean, at, at + kFrame) / 10.0));
    const double loudest = *std::max_element(framePower.begin(), framePower.end());
    double sum = 0.0;
    int frames = 0;
    for (double p : framePower)
        if (p >= loudest / 2) {
            sum += p;
            ++frames;
        }
    const double signalDbm0 = 10.0 * std::log10(sum / frames);
    EXPECT_NEAR(signalDbm0 - powerDbm0(noise, 0, noise.size()), c.snr, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Signals, Snr,
                         ::testing::Values(SnrCase{SimSignalling::Dtmf, 15, -10}, SnrCase{SimSignalling::Mfp, 0, -20},
                                           SnrCase{SimSignalling::Bell202, 10, -12},
                                           SnrCase{SimSignalling::V23, 25, -30}));

TEST(Noise, SameSeedSameSamplesOtherSeedOtherNoise)
{
    CallSpec spec = makeCall(SimSignalling::V23, "99", AbsenceReason::None, "Rui");
    spec.impairments.snrDb = 20;
    spec.impairments.seed = 7;
    const Samples first = synthesizeCall(spec);
    const Samples again = synthesizeCall(spec);
    spec.impairments.seed = 8;
    const Samples other = synthesizeCall(spec);

    EXPECT_EQ(first, again);
    ASSERT_EQ(first.size(), other.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        differing += first[i] != other[i];
    EXPECT_GT(differing, first.size() * 9 / 10);
}

TEST(Noise, AddNoiseSetsThePowerBelowTheReference)
{
    Samples silence(80000, 0);
    addNoise(silence, 12.0, -20.0, 3);
    EXPECT_NEAR(powerDbm0(silence, 0, silence.size()), -32.0, 0.2);
}

// --- Ring cadence ------------------------------------------------------------------------------------

struct Burst {
    std::size_t begin, end;
};

// Runs of ringing: samples louder than any caller-ID tone here, gaps under 25 ms (zero crossings of
// the 25 Hz sine) bridged.
std::vector<Burst> ringBursts(const Samples& s)
{
    std::vector<Burst> bursts;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < 4000)
            continue;
        if (!bursts.empty() && i - bursts.back().end < 200)
            bursts.back().end = i + 1;
        else
            bursts.push_back({i, i + 1});
    }
    return bursts;
}

struct CadenceCase {
    SimSignalling signalling;
    int before;
    int after;
};

class Cadence : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(Cadence, OneSecondOnFourOffWithTheCallerIdInItsPlace)
{
    const auto& c = GetParam();
    CallSpec spec = withImpairments(makeCall(c.signalling, "4321"), -30, 0, 0);
    spec.ringsBefore = c.before;
    spec.ringsAfter = c.after;
    const Samples s = synthesizeCall(spec);
    const auto bursts = ringBursts(s);

    ASSERT_EQ(bursts.size(), static_cast<std::size_t>(c.before + c.after));
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(bursts[i].end - bursts[i].begin) / 8000.0, 1.0, 0.025) << "ring " << i;
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(bursts[i].begin - bursts[i - 1].begin) / 8000.0, 5.0, 0.025)
                << "ring " << i;
        }
    }
    // Count the 25 Hz cycles of the first ring by its upward zero crossings.
    int crossings = 0;
    for (std::size_t i = bursts[0].begin + 1; i < bursts[0].begin + 8000; ++i)
        crossings += s[i - 1] < 0 && s[i] >= 0;
    EXPECT_NEAR(crossings, 25, 1);

    // The caller ID lies wholly between ring `before - 1` and ring `before`.
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool inRing = std::any_of(bursts.begin(), bursts.end(),
                                        [&](const Burst& b) { return i + 200 >= b.begin && i < b.end + 200; });
        if (s[i] != 0 && !inRing) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, s.size()) << "no caller ID found";
    if (c.before > 0) {
        EXPECT_GT(first, bursts[static_cast<std::size_t>(c.before) - 1].end);
    }
    if (c.after > 0) {
        EXPECT_LT(last, bursts[static_cast<std::size_t>(c.before)].begin);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, Cadence,
                         ::testing::Values(CadenceCase{SimSignalling::Dtmf, 0, 3},
                                           CadenceCase{SimSignalling::Bell202, 1, 2},
                                           CadenceCase{SimSignalling::Mfp, 2, 1},
                                           CadenceCase{SimSignalling::V23, 3, 0}));

}  // namespace
