// Caller-ID round trips: signal from spandsp's transmitters -> PortReceiver -> CallerId.

#include "run_receiver.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <functional>
#include <string>

namespace bina::dsp::test {
namespace {

ReceiverSettings withSignalling(Signalling s, bool fskOn = false) {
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

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class CallerIdRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CallerIdRoundTrip, DecodesExactlyOneMessage) {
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

Samples sdmf(Modem m, const std::string& numberOrReason) {
    return fsk(m, CLASS_SDMF_CALLERID, {{0, "01021530" + numberOrReason}});
}

Samples mdmf(Modem m, std::vector<FskField> fields) {
    fields.insert(fields.begin(), FskField{CLIP_DATETIME, "01021530"});
    return fsk(m, CLASS_MDMF_CALLERID, fields);
}

using R = AbsenceReason;
INSTANTIATE_TEST_SUITE_P(
    Forms, CallerIdRoundTrip,
    ::testing::Values(
        RoundTrip{"DtmfAC", [] { return dtmf("A1133224455C"); }, kDtmf, "1133224455", "", R::None},
        RoundTrip{"DtmfWithRedirect", [] { return dtmf("A1133224455D2199998888C"); }, kDtmf, "1133224455", "", R::None},
        RoundTrip{"DtmfStartingWithD", [] { return dtmf("D4833334444C"); }, kDtmf, "4833334444", "", R::None},
        RoundTrip{"DtmfHash", [] { return dtmf("A1133224455#"); }, kDtmf, "1133224455", "", R::None},
        RoundTrip{"DtmfSpecialInfo00", [] { return dtmf("AB00C"); }, kDtmf, "", "", R::Unavailable},
        RoundTrip{"DtmfSpecialInfo10", [] { return dtmf("AB10C"); }, kDtmf, "", "", R::Private},
        RoundTrip{"DtmfHashRestricted", [] { return dtmf("D1#"); }, kDtmf, "", "", R::Private},
        RoundTrip{"DtmfHashTechnical", [] { return dtmf("D3#"); }, kDtmf, "", "", R::Unavailable},
        RoundTrip{"DtmfDefaultsStillDecodeAtMinus25", [] { return dtmf("A2155550000C", -25); }, kDtmf, "2155550000", "", R::None},
        RoundTrip{"MfpNumber", [] { return mfp("D1133224455F"); }, kMfp, "1133224455", "", R::None},
        RoundTrip{"MfpPrivate", [] { return mfp("DBF"); }, kMfp, "", "", R::Private},
        RoundTrip{"MfpUnavailable", [] { return mfp("DCF"); }, kMfp, "", "", R::Unavailable},
        RoundTrip{"Bell202Sdmf", [] { return sdmf(Modem::Bell202, "1133224455"); }, kFsk, "1133224455", "", R::None},
        RoundTrip{"Bell202SdmfPrivate", [] { return sdmf(Modem::Bell202, "P"); }, kFsk, "", "", R::Private},
        RoundTrip{"Bell202SdmfOutOfArea", [] { return sdmf(Modem::Bell202, "O"); }, kFsk, "", "", R::Unavailable},
        RoundTrip{"Bell202MdmfName",
                  [] { return mdmf(Modem::Bell202, {{CLIP_CALLER_NUMBER, "1133224455"}, {CLIP_CALLER_NAME, "Maria Silva"}}); },
                  kFsk, "1133224455", "Maria Silva", R::None},
        RoundTrip{"V23MdmfName",
                  [] { return mdmf(Modem::V23, {{CLIP_CALLER_NUMBER, "2133224455"}, {CLIP_CALLER_NAME, "Jose"}}); },
                  kFsk, "2133224455", "Jose", R::None},
        RoundTrip{"V23MdmfAbsencePrivate",
                  [] { return mdmf(Modem::V23, {{CLIP_ABSENCE1, "P"}, {CLIP_ABSENCE2, "P"}}); }, kFsk, "", "", R::Private},
        RoundTrip{"V23MdmfAbsenceUnavailable", [] { return mdmf(Modem::V23, {{CLIP_ABSENCE1, "O"}}); }, kFsk, "", "",
                  R::Unavailable},
        RoundTrip{"V23SdmfNumber", [] { return sdmf(Modem::V23, "5133224455"); }, kFsk, "5133224455", "", R::None},
        RoundTrip{"NameWithCrLfIsOneLine",
                  [] { return mdmf(Modem::Bell202, {{CLIP_CALLER_NUMBER, "1133224455"}, {CLIP_CALLER_NAME, "Ana\r\nSouza\t"}}); },
                  kFsk, "1133224455", "Ana@@Souza@", R::None},
        RoundTrip{"Latin1NameBecomesUtf8",
                  [] { return mdmf(Modem::V23, {{CLIP_CALLER_NUMBER, "1133224455"}, {CLIP_CALLER_NAME, "Jo\xE3o"}}); },
                  kFsk, "1133224455", "Jo\xC3\xA3o", R::None}),
    [](const auto& info) { return info.param.name; });

// Twist: DTMF high group 9 dB over the low group passes a limit of 10 and fails 6; the low
// group 6 dB over the high one passes the standard (twist2 = 0 -> 8 dB) and fails 4.
struct TwistCase {
    std::string name;
    int signalTwistDb;  // high minus low
    int twist1Db;
    int twist2Db;
    bool decoded;
};
void PrintTo(const TwistCase& c, std::ostream* os) { *os << c.name; }
class DtmfTwist : public ::testing::TestWithParam<TwistCase> {};

TEST_P(DtmfTwist, LimitsApply) {
    const TwistCase& c = GetParam();
    ReceiverSettings s;
    s.twist1Db = c.twist1Db;
    s.twist2Db = c.twist2Db;
    const double low = c.signalTwistDb > 0 ? -15 : -8;
    const Decoded r = run(dtmf("A1133224455C", low, c.signalTwistDb), s);
    EXPECT_EQ(r.ofKind(PortEvent::Kind::CallerId).size(), c.decoded ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, DtmfTwist,
                         ::testing::Values(TwistCase{"High9AtTwist10", 9, 10, 0, true},
                                           TwistCase{"High9AtTwist6", 9, 6, 0, false},
                                           TwistCase{"Low6AtStandard", -6, 10, 0, true},
                                           TwistCase{"Low6AtTwist2Of4", -6, 10, 4, false},
                                           TwistCase{"Low6AtTwist2Of8", -6, 10, 8, true}),
                         [](const auto& info) { return info.param.name; });

// Level: the threshold is the weakest level still decoded, for FSK, DTMF and MF alike.
struct LevelCase {
    std::string name;
    std::function<Samples()> signal;
    ReceiverSettings settings;
    int thresholdDbm0;
    bool decoded;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
class Threshold : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Threshold, DecidesWhatIsHeard) {
    const LevelCase& c = GetParam();
    ReceiverSettings s = c.settings;
    s.thresholdDbm0 = c.thresholdDbm0;
    const Decoded r = run(c.signal(), s);
    EXPECT_EQ(r.ofKind(PortEvent::Kind::CallerId).size(), c.decoded ? 1u : 0u);
}

Samples weakFsk(Modem m) { return fsk(m, CLASS_SDMF_CALLERID, {{0, "010215301133224455"}}, -38); }

INSTANTIATE_TEST_SUITE_P(
    Levels, Threshold,
    ::testing::Values(LevelCase{"Bell202Minus38At30", [] { return weakFsk(Modem::Bell202); }, kFsk, -30, false},
                      LevelCase{"Bell202Minus38At40", [] { return weakFsk(Modem::Bell202); }, kFsk, -40, true},
                      LevelCase{"V23Minus38At30", [] { return weakFsk(Modem::V23); }, kFsk, -30, false},
                      LevelCase{"V23Minus38At40", [] { return weakFsk(Modem::V23); }, kFsk, -40, true},
                      LevelCase{"DtmfMinus34At30", [] { return dtmf("A1133C", -34); }, kDtmf, -30, false},
                      LevelCase{"DtmfMinus34At38", [] { return dtmf("A1133C", -34); }, kDtmf, -38, true},
                      LevelCase{"MfMinus33At30", [] { return mfp("D1133F", -33); }, kMfp, -30, false},
                      LevelCase{"MfMinus33At35", [] { return mfp("D1133F", -33); }, kMfp, -35, true}),
    [](const auto& info) { return info.param.name; });

// Each receiver only listens when selected.
struct SelectionCase {
    std::string name;
    std::function<Samples()> signal;
    ReceiverSettings settings;
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, UnselectedSignallingIsIgnored) {
    const Decoded r = run(GetParam().signal(), GetParam().settings);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.stats.droppedMessages, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, Selection,
    ::testing::Values(SelectionCase{"MfpWhileDtmf", [] { return mfp("D1133224455F"); }, withSignalling(Signalling::Dtmf, true)},
                      SelectionCase{"DtmfWhileMfp", [] { return dtmf("A1133224455C"); }, withSignalling(Signalling::Mfp, true)},
                      SelectionCase{"FskWhileOff", [] { return sdmf(Modem::V23, "1133224455"); }, kDtmf},
                      SelectionCase{"Bell202WhileOff", [] { return sdmf(Modem::Bell202, "1133224455"); }, kMfp}),
    [](const auto& info) { return info.param.name; });

TEST(CallerIdErrors, BadChecksumIsDroppedAndCountedOnce) {
    const Decoded r = run(fsk(Modem::V23, CLASS_MDMF_CALLERID, {{CLIP_CALLER_NUMBER, "1133224455"}}, -13, true), kFsk);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.stats.badChecksums, 1u);
}

struct CutCase {
    std::string name;
    std::function<Samples()> signal;
    ReceiverSettings settings;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
class CutMessage : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutMessage, IsDroppedAndCounted) {
    const Decoded r = run(GetParam().signal(), GetParam().settings);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.stats.droppedMessages, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, CutMessage,
    ::testing::Values(CutCase{"DtmfWithoutTerminator", [] { return dtmf("A1133224455"); }, kDtmf},
                      CutCase{"DtmfStalledBeforeTerminator",
                              [] { return concat({dtmf("A1133"), silence(1.2), dtmf("C")}); }, kDtmf},
                      CutCase{"MfpWithoutEnd", [] { return mfp("D1133224455"); }, kMfp},
                      CutCase{"MfpBadSignalInside", [] { return mfp("D11E3F"); }, kMfp}),
    [](const auto& info) { return info.param.name; });

TEST(CallerIdErrors, RestartedDtmfMessageKeepsOnlyTheSecond) {
    const Decoded r = run(concat({dtmf("A1133"), dtmf("A2144C")}), kDtmf);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].callerId.number, "2144");
    EXPECT_EQ(r.stats.droppedMessages, 1u);
}

TEST(CallerIdLimits, LongNumberIsTruncated) {
    ReceiverSettings s;
    s.maxDigits = 8;
    const Decoded r = run(dtmf("A11332244556677C"), s);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].callerId.number, "11332244");
}

}  // namespace
}  // namespace bina::dsp::test
