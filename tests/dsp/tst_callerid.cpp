// Caller-ID round trips: line simulator (or spandsp transmitter) -> PortReceiver -> CallerId.

#include "dsp/dtmf_callerid.h"
#include "dsp/mfp_callerid.h"
#include "run_receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace bina::dsp::test {
namespace {

using R = AbsenceReason;
using S = SimSignalling;

ReceiverSettings withSignalling(Signalling s, bool fskOn = false)
{
    ReceiverSettings r;
    r.signalling = s;
    r.fsk = fskOn;
    return r;
}

const ReceiverSettings kDtmf = withSignalling(Signalling::Dtmf);
const ReceiverSettings kMfp = withSignalling(Signalling::Mfp);
const ReceiverSettings kFsk = withSignalling(Signalling::Dtmf, true);

struct RoundTrip {
    std::string name;
    std::function<Samples()> signal;
    ReceiverSettings settings;
    std::string number;
    std::string callerName;
    AbsenceReason reason;
};
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}
class CallerIdRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CallerIdRoundTrip, DecodesExactlyOneMessage)
{
    const RoundTrip& c = GetParam();
    const Decoded r = run(concat({silence(0.3), c.signal()}), c.settings);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].callerId.number, c.number);
    EXPECT_EQ(ids[0].callerId.name, c.callerName);
    EXPECT_EQ(ids[0].callerId.reason, c.reason);
    EXPECT_EQ(r.stats.droppedMessages, 0u);
    EXPECT_EQ(r.stats.badChecksums, 0u);
    EXPECT_TRUE(r.ofKind(PortEvent::Kind::Ring).empty());
}

Samples sim(S s, const std::string& number, R reason = R::None, const std::string& name = {},
            FskFormat format = FskFormat::Mdmf)
{
    return callerId(s, number, reason, name, format);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CallerIdRoundTrip,
    ::testing::Values(
        RoundTrip{"DtmfNumber", [] { return sim(S::Dtmf, "1133224455"); }, kDtmf, "1133224455", "", R::None},
        RoundTrip{"DtmfPrivate", [] { return sim(S::Dtmf, "", R::Private); }, kDtmf, "", "", R::Private},
        RoundTrip{"DtmfUnavailable", [] { return sim(S::Dtmf, "", R::Unavailable); }, kDtmf, "", "", R::Unavailable},
        RoundTrip{"DtmfWithRedirect", [] { return dtmfDigits("A1133224455D2199998888C"); }, kDtmf, "1133224455", "",
                  R::None},
        RoundTrip{"DtmfEmptyNumberSpecialInfo", [] { return dtmfDigits("AB10C"); }, kDtmf, "", "", R::Private},
        RoundTrip{"DtmfStartingWithD", [] { return dtmfDigits("D4833334444C"); }, kDtmf, "4833334444", "", R::None},
        RoundTrip{"DtmfHash", [] { return dtmfDigits("A1133224455#"); }, kDtmf, "1133224455", "", R::None},
        RoundTrip{"DtmfHashRestricted", [] { return dtmfDigits("D1#"); }, kDtmf, "", "", R::Private},
        RoundTrip{"DtmfHashTechnical", [] { return dtmfDigits("D3#"); }, kDtmf, "", "", R::Unavailable},
        RoundTrip{"MfpNumber", [] { return sim(S::Mfp, "1133224455"); }, kMfp, "1133224455", "", R::None},
        RoundTrip{"MfpPrivate", [] { return sim(S::Mfp, "", R::Private); }, kMfp, "", "", R::Private},
        RoundTrip{"MfpUnavailable", [] { return sim(S::Mfp, "", R::Unavailable); }, kMfp, "", "", R::Unavailable},
        RoundTrip{"Bell202Sdmf", [] { return sim(S::Bell202, "1133224455", R::None, "", FskFormat::Sdmf); }, kFsk,
                  "1133224455", "", R::None},
        RoundTrip{"Bell202SdmfPrivate", [] { return sim(S::Bell202, "", R::Private, "", FskFormat::Sdmf); }, kFsk, "",
                  "", R::Private},
        RoundTrip{"Bell202SdmfUnavailable", [] { return sim(S::Bell202, "", R::Unavailable, "", FskFormat::Sdmf); },
                  kFsk, "", "", R::Unavailable},
        RoundTrip{"Bell202MdmfName", [] { return sim(S::Bell202, "1133224455", R::None, "Maria Silva"); }, kFsk,
                  "1133224455", "Maria Silva", R::None},
        RoundTrip{"Bell202MdmfNoName", [] { return sim(S::Bell202, "1133224455"); }, kFsk, "1133224455", "", R::None},
        RoundTrip{"V23MdmfName", [] { return sim(S::V23, "2133224455", R::None, "Jose"); }, kFsk, "2133224455", "Jose",
                  R::None},
        RoundTrip{"V23MdmfSixteenCharacterName", [] { return sim(S::V23, "2133224455", R::None, "Padaria Sao Joao"); },
                  kFsk, "2133224455", "Padaria Sao Joao", R::None},
        RoundTrip{"V23MdmfPrivate", [] { return sim(S::V23, "", R::Private); }, kFsk, "", "", R::Private},
        RoundTrip{"V23MdmfUnavailable", [] { return sim(S::V23, "", R::Unavailable); }, kFsk, "", "", R::Unavailable},
        RoundTrip{"V23Sdmf", [] { return sim(S::V23, "5133224455", R::None, "", FskFormat::Sdmf); }, kFsk, "5133224455",
                  "", R::None},
        RoundTrip{"NameWithCrLfIsOneLine", [] { return sim(S::Bell202, "1133224455", R::None, "Ana\r\nSouza\t"); },
                  kFsk, "1133224455", "Ana@@Souza@", R::None},
        RoundTrip{"Latin1NameBecomesUtf8", [] { return sim(S::V23, "1133224455", R::None, "Jo\xE3o"); }, kFsk,
                  "1133224455", "Jo\xC3\xA3o", R::None}),
    [](const auto& info) { return info.param.name; });

// Impairments: twist (high minus low, dB) and level against the settings. twist1 limits the
// high tone's excess, twist2 the low tone's; 0 is the receiver's standard limit.
struct LimitCase {
    std::string name;
    SimSignalling signalling;
    double levelDbm0;
    double twistDb;
    int twist1Db;
    int twist2Db;
    int thresholdDbm0;
    bool decoded;
};
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}
class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, DecideWhatIsHeard)
{
    const LimitCase& c = GetParam();
    Impairments imp;
    imp.levelDbm0 = c.levelDbm0;
    imp.twistDb = c.twistDb;
    ReceiverSettings s;
    s.signalling = c.signalling == S::Mfp ? Signalling::Mfp : Signalling::Dtmf;
    s.fsk = c.signalling == S::Bell202 || c.signalling == S::V23;
    s.twist1Db = c.twist1Db;
    s.twist2Db = c.twist2Db;
    s.thresholdDbm0 = c.thresholdDbm0;
    const Decoded r = run(callerId(c.signalling, "1133224455", R::None, {}, FskFormat::Mdmf, imp), s);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), c.decoded ? 1u : 0u);
    if (c.decoded) {
        EXPECT_EQ(ids[0].callerId.number, "1133224455");
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Limits,
                         ::testing::Values(LimitCase{"DtmfHigh9AtTwist10", S::Dtmf, -15, 9, 10, 0, -30, true},
                                           LimitCase{"DtmfHigh9AtTwist6", S::Dtmf, -15, 9, 6, 0, -30, false},
                                           LimitCase{"DtmfLow6AtStandardTwist2", S::Dtmf, -8, -6, 10, 0, -30, true},
                                           LimitCase{"DtmfLow6AtTwist2Of4", S::Dtmf, -8, -6, 10, 4, -30, false},
                                           LimitCase{"DtmfMinus34At30", S::Dtmf, -34, 0, 10, 0, -30, false},
                                           LimitCase{"DtmfMinus34At38", S::Dtmf, -34, 0, 10, 0, -38, true},
                                           LimitCase{"MfHigh5AtTwist10", S::Mfp, -12, 5, 10, 0, -30, true},
                                           LimitCase{"MfHigh5AtTwist3", S::Mfp, -12, 5, 3, 0, -30, false},
                                           LimitCase{"MfLow5AtTwist2Of3", S::Mfp, -7, -5, 10, 3, -30, false},
                                           LimitCase{"MfMinus33At30", S::Mfp, -33, 0, 10, 0, -30, false},
                                           LimitCase{"MfMinus33At35", S::Mfp, -33, 0, 10, 0, -35, true},
                                           LimitCase{"Bell202Minus38At30", S::Bell202, -38, 0, 10, 0, -30, false},
                                           LimitCase{"Bell202Minus38At40", S::Bell202, -38, 0, 10, 0, -40, true},
                                           LimitCase{"V23Minus38At30", S::V23, -38, 0, 10, 0, -30, false},
                                           LimitCase{"V23Minus38At40", S::V23, -38, 0, 10, 0, -40, true},
                                           // A signal exactly at a limit is still accepted, 3 dB past it is not.
                                           LimitCase{"DtmfMinus30At30", S::Dtmf, -30, 0, 10, 0, -30, true},
                                           LimitCase{"DtmfMinus33At30", S::Dtmf, -33, 0, 10, 0, -30, false},
                                           LimitCase{"DtmfMinus45At45", S::Dtmf, -45, 0, 10, 0, -45, true},
                                           LimitCase{"DtmfHigh10AtTwist10", S::Dtmf, -15, 10, 10, 0, -30, true},
                                           LimitCase{"DtmfHigh13AtTwist10", S::Dtmf, -15, 13, 10, 0, -30, false},
                                           LimitCase{"DtmfHigh4AtStandardTwist1", S::Dtmf, -15, 4, 0, 0, -30, true},
                                           LimitCase{"DtmfHigh7AtStandardTwist1", S::Dtmf, -15, 7, 0, 0, -30, false},
                                           LimitCase{"DtmfLow4AtTwist2Of4", S::Dtmf, -8, -4, 10, 4, -30, true},
                                           LimitCase{"DtmfLow7AtTwist2Of4", S::Dtmf, -8, -7, 10, 4, -30, false},
                                           LimitCase{"MfMinus30At30", S::Mfp, -30, 0, 10, 0, -30, true},
                                           LimitCase{"MfHigh5AtTwist5", S::Mfp, -12, 5, 5, 0, -30, true},
                                           LimitCase{"MfHigh8AtTwist5", S::Mfp, -12, 8, 5, 0, -30, false},
                                           LimitCase{"MfLow3AtTwist2Of3", S::Mfp, -7, -3, 10, 3, -30, true},
                                           LimitCase{"MfLow6AtTwist2Of3", S::Mfp, -7, -6, 10, 3, -30, false},
                                           LimitCase{"Bell202Minus30At30", S::Bell202, -30, 0, 10, 0, -30, true},
                                           LimitCase{"Bell202Minus33At30", S::Bell202, -33, 0, 10, 0, -30, false},
                                           LimitCase{"V23Minus45At45", S::V23, -45, 0, 10, 0, -45, true},
                                           LimitCase{"V23Minus48At45", S::V23, -48, 0, 10, 0, -45, false}),
                         [](const auto& info) { return info.param.name; });

TEST(CallerIdNoise, DecodesAtTwentyDbSnr)
{
    for (S s : {S::Dtmf, S::Mfp, S::Bell202, S::V23}) {
        CallSpec spec;
        spec.signalling = s;
        spec.number = "1133224455";
        spec.ringsAfter = 1;
        spec.impairments.snrDb = 20;
        ReceiverSettings settings =
            withSignalling(s == S::Mfp ? Signalling::Mfp : Signalling::Dtmf, s == S::Bell202 || s == S::V23);
        const auto ids = run(synthesizeCall(spec), settings).ofKind(PortEvent::Kind::CallerId);
        ASSERT_EQ(ids.size(), 1u) << static_cast<int>(s);
        EXPECT_EQ(ids[0].callerId.number, "1133224455");
    }
}

// Each receiver only listens when selected.
struct SelectionCase {
    std::string name;
    std::function<Samples()> signal;
    ReceiverSettings settings;
};
void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.name;
}
class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, UnselectedSignallingIsIgnored)
{
    const Decoded r = run(GetParam().signal(), GetParam().settings);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.stats.droppedMessages, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, Selection,
    ::testing::Values(
        SelectionCase{"MfpWhileDtmf", [] { return sim(S::Mfp, "1133224455"); }, withSignalling(Signalling::Dtmf, true)},
        SelectionCase{"DtmfWhileMfp", [] { return sim(S::Dtmf, "1133224455"); }, withSignalling(Signalling::Mfp, true)},
        SelectionCase{"V23WhileFskOff", [] { return sim(S::V23, "1133224455"); }, kDtmf},
        SelectionCase{"Bell202WhileFskOff", [] { return sim(S::Bell202, "1133224455"); }, kMfp}),
    [](const auto& info) { return info.param.name; });

// Each bit of the checksum counts: one turned over anywhere, or several at once, drops the message.
TEST(CallerIdErrors, BadChecksumIsDroppedAndCountedOnce)
{
    for (S modem : {S::Bell202, S::V23}) {
        for (const unsigned flip : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x40u, 0x80u, 0x5Au, 0xF0u}) {
            SCOPED_TRACE((modem == S::V23 ? "V.23, flip " : "Bell 202, flip ") + std::to_string(flip));
            const Decoded r = run(fskBadChecksum(modem, "1133224455", static_cast<std::uint8_t>(flip)), kFsk);
            EXPECT_TRUE(r.events.empty());
            EXPECT_EQ(r.stats.badChecksums, 1u);
        }
    }
}

// What a correct FSK message must carry to be a caller ID: a number, a reason or a name. Sent
// whole, with a good checksum, in both modems.
struct ContentCase {
    std::string name;
    std::vector<std::uint8_t> message;
    bool callerId;
    AbsenceReason reason;
};
void PrintTo(const ContentCase& c, std::ostream* os)
{
    *os << c.name;
}
class FskContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(FskContent, IsACallerIdOnlyWhenItNamesTheCaller)
{
    const ContentCase& c = GetParam();
    for (S modem : {S::Bell202, S::V23}) {
        SCOPED_TRACE(modem == S::V23 ? "V.23" : "Bell 202");
        const Decoded r = run(concat({silence(0.3), fskMessage(modem, c.message, true)}), kFsk);
        const auto ids = r.ofKind(PortEvent::Kind::CallerId);
        ASSERT_EQ(ids.size(), c.callerId ? 1u : 0u);
        if (c.callerId) {
            EXPECT_EQ(ids[0].callerId.reason, c.reason);
        }
        EXPECT_EQ(r.stats.badChecksums, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FskContent,
    ::testing::Values(
        ContentCase{"MdmfEmpty", {0x80, 0}, false, R::None}, ContentCase{"SdmfEmpty", {0x04, 0}, false, R::None},
        ContentCase{"MdmfDateOnly", {0x80, 10, 0x01, 8, '1', '2', '2', '5', '1', '4', '3', '0'}, false, R::None},
        ContentCase{"SdmfDateOnly", {0x04, 8, '1', '2', '2', '5', '1', '4', '3', '0'}, false, R::None},
        ContentCase{"MdmfEmptyNumberAndName", {0x80, 4, 0x02, 0, 0x07, 0}, false, R::None},
        ContentCase{"MdmfMessageWaiting", {0x82, 3, 0x0B, 1, 0xFF}, false, R::None},
        ContentCase{"MdmfReasonOnly", {0x80, 3, 0x04, 1, 'P'}, true, R::Private},
        ContentCase{"SdmfDateAndReason", {0x04, 9, '1', '2', '2', '5', '1', '4', '3', '0', 'O'}, true, R::Unavailable},
        ContentCase{"MdmfNameOnly", {0x80, 6, 0x07, 4, 'J', 'O', 'S', 'E'}, true, R::Unavailable}),
    [](const auto& info) { return info.param.name; });

// A message cut before its end is dropped after the digit timeout, never shown in part.
struct CutCase {
    std::string name;
    std::function<Samples()> signal;
    ReceiverSettings settings;
};
void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}
class CutMessage : public ::testing::TestWithParam<CutCase> {};

Samples withoutLastSymbol(Samples s, int symbolMs)
{
    s.resize(s.size() - static_cast<std::size_t>(msToSamples(symbolMs)));
    return s;
}

TEST_P(CutMessage, IsDroppedAndCounted)
{
    const Decoded r = run(GetParam().signal(), GetParam().settings);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.stats.droppedMessages, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, CutMessage,
    ::testing::Values(CutCase{"DtmfWithoutTerminator",
                              [] { return withoutLastSymbol(sim(S::Dtmf, "1133224455"), kDtmfToneMs + kDtmfGapMs); },
                              kDtmf},
                      CutCase{"DtmfStalledBeforeTerminator",
                              [] {
                                  return concat({dtmfDigits("A1133"), silence(1.2), dtmfDigits("C")});
                              },
                              kDtmf},
                      CutCase{"MfpWithoutEnd",
                              [] { return withoutLastSymbol(sim(S::Mfp, "1133224455"), kMfpToneMs + kMfpGapMs); },
                              kMfp},
                      CutCase{"MfpForeignSignalInside", [] { return mfSignals("D11E3F"); }, kMfp}),
    [](const auto& info) { return info.param.name; });

TEST(CallerIdErrors, ShorterTimeoutDropsWhatTheDefaultKeeps)
{
    const Samples slow = dtmfPaced(paced("A1133C", kDtmfToneMs, 600));
    EXPECT_EQ(run(slow, kDtmf).ofKind(PortEvent::Kind::CallerId).size(), 1u);
    ReceiverSettings s = kDtmf;
    s.digitTimeoutMs = 400;
    const Decoded r = run(slow, s);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.stats.droppedMessages, 1u);
}

TEST(CallerIdErrors, RestartedDtmfMessageKeepsOnlyTheSecond)
{
    const Decoded r = run(concat({dtmfDigits("A1133"), sim(S::Dtmf, "2144")}), kDtmf);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].callerId.number, "2144");
    EXPECT_EQ(r.stats.droppedMessages, 1u);
}

// An exchange that sends the DTMF caller ID twice in one call gives one event; the same number
// in the next call, or another number, is a caller ID of its own.
struct RepeatCase {
    std::string name;
    std::function<Samples()> signal;
    std::vector<std::string> numbers;
};
void PrintTo(const RepeatCase& c, std::ostream* os)
{
    *os << c.name;
}
class DtmfRepeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(DtmfRepeat, OneEventACall)
{
    const RepeatCase& c = GetParam();
    const auto ids = run(c.signal(), kDtmf).ofKind(PortEvent::Kind::CallerId);
    std::vector<std::string> numbers;
    for (const PortEvent& e : ids)
        numbers.push_back(e.callerId.number);
    EXPECT_EQ(numbers, c.numbers);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DtmfRepeat,
    ::testing::Values(
        RepeatCase{"TwiceInARow",
                   [] {
                       return concat({sim(S::Dtmf, "1133224455"), silence(0.5), sim(S::Dtmf, "1133224455")});
                   },
                   {"1133224455"}},
        RepeatCase{"AgainAfterTheFirstRings",
                   [] {
                       return concat({sim(S::Dtmf, "1133224455"), silence(2), synthesizeRingBurst(), silence(4),
                                      synthesizeRingBurst(), silence(2), sim(S::Dtmf, "1133224455")});
                   },
                   {"1133224455"}},
        RepeatCase{"WithheldTwice",
                   [] {
                       return concat({sim(S::Dtmf, "", R::Private), silence(0.5), sim(S::Dtmf, "", R::Private)});
                   },
                   {""}},
        RepeatCase{"SameNumberNextCall",
                   [] {
                       return concat({sim(S::Dtmf, "1133224455"), silence(7), sim(S::Dtmf, "1133224455")});
                   },
                   {"1133224455", "1133224455"}},
        RepeatCase{"AnotherNumber",
                   [] {
                       return concat({sim(S::Dtmf, "1133224455"), silence(0.5), sim(S::Dtmf, "2133224455")});
                   },
                   {"1133224455", "2133224455"}}),
    [](const auto& info) { return info.param.name; });

// Tone caller ID has no checksum: a symbol lost or added shows as a break in the steady pace.
struct PaceCase {
    std::string name;
    std::function<Samples()> signal;
    ReceiverSettings settings;
    std::string number;  // empty: nothing reported, one message dropped
};
void PrintTo(const PaceCase& c, std::ostream* os)
{
    *os << c.name;
}
class Pace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pace, DecidesWhetherTheMessageIsWhole)
{
    const PaceCase& c = GetParam();
    const Decoded r = run(concat({silence(0.3), c.signal()}), c.settings);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    if (c.number.empty()) {
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(r.stats.droppedMessages, 1u);
        return;
    }
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].callerId.number, c.number);
    EXPECT_EQ(r.stats.droppedMessages, 0u);
}

// Each symbol's onset moved by up to 10 ms either way.
std::vector<PacedSymbol> jittered(const std::string& symbols, int onMs, int offMs)
{
    static constexpr int kShiftMs[] = {0, 10, -10, 5, -5, 10, 0, -10, 10, -5, 5, -10, 10, 0};
    std::vector<PacedSymbol> out = paced(symbols, onMs, offMs);
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        out[i].offMs += kShiftMs[(i + 1) % std::size(kShiftMs)] - kShiftMs[i % std::size(kShiftMs)];
    return out;
}

// The symbol at `at` sent as silence of the same length.
std::vector<PacedSymbol> withSilentSymbol(std::vector<PacedSymbol> symbols, std::size_t at)
{
    symbols[at - 1].offMs += symbols[at].onMs + symbols[at].offMs;
    symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(at));
    return symbols;
}

// The tone at `at` broken in two by a dropout: the same symbol twice within one period.
std::vector<PacedSymbol> withBrokenTone(std::vector<PacedSymbol> symbols, std::size_t at)
{
    const PacedSymbol whole = symbols[at];
    const int period = whole.onMs + whole.offMs;
    symbols[at] = {whole.symbol, period / 4, period / 4};
    symbols.insert(symbols.begin() + static_cast<std::ptrdiff_t>(at) + 1, {whole.symbol, period / 4, period / 4});
    return symbols;
}

const std::string kDtmfMessage = "A1133224455C";
const std::string kMfpMessage = "D1133224455F";

INSTANTIATE_TEST_SUITE_P(
    Timing, Pace,
    ::testing::Values(
        PaceCase{"DtmfSteady50", [] { return dtmfPaced(paced(kDtmfMessage, 50, 50)); }, kDtmf, "1133224455"},
        PaceCase{"DtmfSteady70", [] { return dtmfPaced(paced(kDtmfMessage, 70, 70)); }, kDtmf, "1133224455"},
        PaceCase{"DtmfSteady100", [] { return dtmfPaced(paced(kDtmfMessage, 100, 100)); }, kDtmf, "1133224455"},
        PaceCase{"DtmfJitter10Ms", [] { return dtmfPaced(jittered(kDtmfMessage, 70, 70)); }, kDtmf, "1133224455"},
        PaceCase{"DtmfJitter10MsAt50", [] { return dtmfPaced(jittered(kDtmfMessage, 50, 50)); }, kDtmf, "1133224455"},
        PaceCase{"DtmfDigitMissing", [] { return dtmfPaced(withSilentSymbol(paced(kDtmfMessage, 70, 70), 5)); }, kDtmf,
                 ""},
        PaceCase{"DtmfDigitMissingAt100", [] { return dtmfPaced(withSilentSymbol(paced(kDtmfMessage, 100, 100), 9)); },
                 kDtmf, ""},
        PaceCase{"DtmfDigitMissingWithJitter",
                 [] { return dtmfPaced(withSilentSymbol(jittered(kDtmfMessage, 70, 70), 3)); }, kDtmf, ""},
        PaceCase{"DtmfBrokenToneRepeatsDigit", [] { return dtmfPaced(withBrokenTone(paced(kDtmfMessage, 70, 70), 4)); },
                 kDtmf, ""},
        // Two intervals say nothing about a pace.
        PaceCase{"DtmfShortMessageUnjudged",
                 [] {
                     return dtmfPaced({{'A', 70, 70}, {'1', 70, 400}, {'#', 70, 70}});
                 },
                 kDtmf, "1"},
        PaceCase{"MfpSteady70", [] { return mfPaced(paced(kMfpMessage, 70, 70)); }, kMfp, "1133224455"},
        PaceCase{"MfpSteady150", [] { return mfPaced(paced(kMfpMessage, 150, 150)); }, kMfp, "1133224455"},
        PaceCase{"MfpJitter10Ms", [] { return mfPaced(jittered(kMfpMessage, 100, 100)); }, kMfp, "1133224455"},
        PaceCase{"MfpSignalMissing", [] { return mfPaced(withSilentSymbol(paced(kMfpMessage, 100, 100), 6)); }, kMfp,
                 ""},
        PaceCase{"MfpBrokenToneRepeatsSignal", [] { return mfPaced(withBrokenTone(paced(kMfpMessage, 100, 100), 2)); },
                 kMfp, ""}),
    [](const auto& info) { return info.param.name; });

// dtmf_rx declares a digit on two good 12.75 ms blocks in a row; in noise a tone can miss that on
// the receiver's blocks and still be plain on blocks placed elsewhere. Calls as bina-linesim
// makes them (number, noise seed, SNR), behind the 0.3 s of silence above, whose first pass
// loses the digits the case names; a digit that was never sent must stay missing.
Samples noisyCall(const std::string& number, std::uint32_t seed, double snrDb)
{
    CallSpec spec;
    spec.signalling = S::Dtmf;
    spec.number = number;
    spec.impairments.snrDb = snrDb;
    spec.impairments.seed = seed;
    return synthesizeCall(spec);
}

Samples inNoise(Samples tones, double snrDb)
{
    // dtmfPaced's pair: two tones at -10 dBm0.
    addNoise(tones, snrDb, -10.0 + 10.0 * std::log10(2.0), 5);
    return tones;
}

INSTANTIATE_TEST_SUITE_P(
    Noise, Pace,
    ::testing::Values(
        PaceCase{"Lost7At6Db", [] { return noisyCall("9730679432", 178, 6); }, kDtmf, "9730679432"},
        PaceCase{"Lost7AfterStartAt5Db", [] { return noisyCall("71528835882", 71, 5); }, kDtmf, "71528835882"},
        PaceCase{"LostOneOf77At5Db", [] { return noisyCall("771276181", 154, 5); }, kDtmf, "771276181"},
        PaceCase{"LostTwoOf0000At4Db", [] { return noisyCall("73000034", 176, 4); }, kDtmf, "73000034"},
        PaceCase{"Lost173At4Db", [] { return noisyCall("36835173369", 81, 4); }, kDtmf, "36835173369"},
        PaceCase{"Lost4And2At4Db", [] { return noisyCall("5024142856", 31, 4); }, kDtmf, "5024142856"},
        PaceCase{
            "SilentDigitAt6Db",
            [] {
                return inNoise(concat({dtmfPaced(withSilentSymbol(paced(kDtmfMessage, 70, 70), 5)), silence(0.5)}), 6);
            },
            kDtmf, ""},
        PaceCase{"SilentDigitAt100At6Db",
                 [] {
                     return inNoise(
                         concat({dtmfPaced(withSilentSymbol(paced(kDtmfMessage, 100, 100), 2)), silence(0.5)}), 6);
                 },
                 kDtmf, ""}),
    [](const auto& info) { return info.param.name; });

TEST(CallerIdLimits, LongFieldsAreTruncated)
{
    ReceiverSettings s = kFsk;
    s.maxDigits = 8;
    s.maxNameLength = 5;
    const auto ids = run(sim(S::V23, "11332244556677", R::None, "Maria Silva"), s).ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].callerId.number, "11332244");
    EXPECT_EQ(ids[0].callerId.name, "Maria");
}

// Message forms the framing accepts or rejects, without the signal path.
struct ParseCase {
    std::string message;
    bool valid;
    std::string number;
    AbsenceReason reason;
};
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.message;
}
class DtmfParse : public ::testing::TestWithParam<ParseCase> {};
class MfpParse : public ::testing::TestWithParam<ParseCase> {};

void expectParsed(const std::optional<CallerId>& id, const ParseCase& c)
{
    ASSERT_EQ(id.has_value(), c.valid);
    if (id) {
        EXPECT_EQ(id->number, c.number);
        EXPECT_EQ(id->reason, c.reason);
    }
}

TEST_P(DtmfParse, Message)
{
    expectParsed(parseDtmfCallerId(GetParam().message), GetParam());
}
TEST_P(MfpParse, Message)
{
    expectParsed(parseMfpCallerId(GetParam().message), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DtmfParse,
    ::testing::Values(ParseCase{"A123C", true, "123", R::None}, ParseCase{"A123B10C", true, "123", R::None},
                      ParseCase{"AC", true, "", R::Unavailable}, ParseCase{"B00C", true, "", R::Unavailable},
                      ParseCase{"D2#", true, "", R::Unavailable}, ParseCase{"D12#", true, "12", R::None},
                      ParseCase{"D0000000000C", true, "", R::Unavailable}, ParseCase{"D0C", true, "", R::Unavailable},
                      ParseCase{"D00001C", true, "00001", R::None}, ParseCase{"A0000C", true, "0000", R::None},
                      ParseCase{"A123", false, "", R::None}, ParseCase{"123C", false, "", R::None}));

INSTANTIATE_TEST_SUITE_P(Forms, MfpParse,
                         ::testing::Values(ParseCase{"D123F", true, "123", R::None},
                                           ParseCase{"DF", true, "", R::Unavailable},
                                           ParseCase{"DBF", true, "", R::Private},
                                           ParseCase{"D1B2F", false, "", R::None},
                                           ParseCase{"D12", false, "", R::None}));

}  // namespace
}  // namespace bina::dsp::test
