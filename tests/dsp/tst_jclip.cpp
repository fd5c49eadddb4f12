// Japanese caller ID from frames written out byte by byte from NTT's layout (signals.h's
// jclipFrame, not our framer's code) and sent with a bare V.23 modulator.

#include "dsp/jclip_callerid.h"
#include "run_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bina::dsp::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using CrcOver = JclipCrc;

Bytes frame(const std::vector<JclipParameter>& parameters, CrcOver crcOver = CrcOver::AsSent)
{
    return jclipFrame(parameters, crcOver);
}

Samples v23(const Bytes& characters, int stopBits = 1)
{
    return v23Characters(characters, stopBits);
}

ReceiverSettings withModems(FskModems modems)
{
    ReceiverSettings s;
    s.fsk = true;
    s.fskModems = modems;
    return s;
}

struct JclipCase {
    std::string name;
    Bytes characters;
    bool callerId;
    std::string number;
    AbsenceReason reason;
    std::string dialled;
};
void PrintTo(const JclipCase& c, std::ostream* os)
{
    *os << c.name;
}
class Jclip : public ::testing::TestWithParam<JclipCase> {};

TEST_P(Jclip, FromTheLine)
{
    const JclipCase& c = GetParam();
    for (FskModems modems : {FskModems::All, FskModems::Jclip}) {
        SCOPED_TRACE(modems == FskModems::All ? "--fsk" : "--fsk jclip");
        for (int stopBits : {1, 4}) {
            SCOPED_TRACE(stopBits);
            const Decoded r = run(concat({silence(0.3), v23(c.characters, stopBits)}), withModems(modems));
            const auto ids = r.ofKind(PortEvent::Kind::CallerId);
            ASSERT_EQ(ids.size(), c.callerId ? 1u : 0u);
            EXPECT_TRUE(r.ofKind(PortEvent::Kind::Ring).empty());
            if (!c.callerId)
                continue;
            EXPECT_EQ(ids[0].callerId.via, CallerIdVia::Jclip);
            EXPECT_EQ(ids[0].callerId.number, c.number);
            EXPECT_EQ(ids[0].callerId.reason, c.reason);
            EXPECT_EQ(ids[0].callerId.dialled, c.dialled);
            EXPECT_EQ(r.stats.badChecksums, 0u);
        }
    }
}

using R = AbsenceReason;
constexpr std::uint8_t kNumber = 0x02, kReason = 0x04, kDialled = 0x09;

INSTANTIATE_TEST_SUITE_P(
    Frames, Jclip,
    ::testing::Values(
        JclipCase{"Number", frame({{kNumber, "0312345678"}}), true, "0312345678", R::None, ""},
        JclipCase{"NumberAndDialled", frame({{kNumber, "0312345678"}, {kDialled, "0398765432"}}), true, "0312345678",
                  R::None, "0398765432"},
        JclipCase{"Private", frame({{kReason, "P"}}), true, "", R::Private, ""},
        JclipCase{"Unavailable", frame({{kReason, "O"}}), true, "", R::Unavailable, ""},
        JclipCase{"PublicTelephone", frame({{kReason, "C"}}), true, "", R::Unavailable, ""},
        JclipCase{"ServiceConflict", frame({{kReason, "S"}}), true, "", R::Unavailable, ""},
        // 14 digits: the information is 16 octets long, so its length octet is a doubled DLE.
        JclipCase{"LengthIsDle", frame({{kNumber, "08012345678901"}}), true, "08012345678901", R::None, ""},
        JclipCase{"LengthIsDleCrcWithoutDoubling", frame({{kNumber, "08012345678901"}}, CrcOver::WithoutDoubledDles),
                  true, "08012345678901", R::None, ""},
        // A 16-digit dialled number: its parameter length is 0x10, inside the information.
        JclipCase{"BodyHoldsDle", frame({{kNumber, "0312345678"}, {kDialled, "0120123456789012"}}), true, "0312345678",
                  R::None, "0120123456789012"},
        JclipCase{"DialledOnly", frame({{kDialled, "0398765432"}}), false, "", R::None, ""},
        JclipCase{"Empty", frame({}), false, "", R::None, ""},
        JclipCase{"WrongCrc", frame({{kNumber, "0312345678"}}, CrcOver::Wrong), false, "", R::None, ""}),
    [](const auto& info) { return info.param.name; });

TEST(JclipErrors, WrongCrcIsCountedOnce)
{
    const Decoded r =
        run(concat({silence(0.3), v23(frame({{kNumber, "0312345678"}}, CrcOver::Wrong))}), withModems(FskModems::All));
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.stats.badChecksums, 1u);
}

TEST(JclipErrors, OtherModemsAloneDoNotHearIt)
{
    for (FskModems modems : {FskModems::Bell202, FskModems::V23}) {
        const Decoded r = run(concat({silence(0.3), v23(frame({{kNumber, "0312345678"}}))}), withModems(modems));
        EXPECT_TRUE(r.events.empty());
    }
}

struct CarCase {
    std::string name;
    FskModems modems;
    int carBursts;
    int calls;
    std::size_t rings;  // over every call
};
void PrintTo(const CarCase& c, std::ostream* os)
{
    *os << c.name;
}
class Car : public ::testing::TestWithParam<CarCase> {};

TEST_P(Car, IsNotARing)
{
    const CarCase& c = GetParam();
    constexpr int kRings = 2;
    Samples line;
    for (int call = 0; call < c.calls; ++call)
        line = concat({line, nttCall(frame({{kNumber, "0312345678"}}), c.carBursts, kRings), silence(4.0)});
    const Decoded r = run(line, withModems(c.modems));
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(c.calls));
    for (const PortEvent& id : ids) {
        EXPECT_EQ(id.callerId.via, CallerIdVia::Jclip);
        EXPECT_EQ(id.callerId.number, "0312345678");
    }
    const std::size_t rings = r.ofKind(PortEvent::Kind::Ring).size();
    EXPECT_EQ(rings, c.rings);
    // Each call's caller ID comes before its own rings.
    if (rings == static_cast<std::size_t>(c.calls * kRings)) {
        for (std::size_t i = 0; i < r.events.size(); ++i)
            EXPECT_EQ(r.events[i].kind == PortEvent::Kind::CallerId, i % (kRings + 1) == 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, Car,
                         ::testing::Values(CarCase{"JclipOnlyOneBurst", FskModems::Jclip, 1, 1, 2},
                                           CarCase{"JclipOnlyThreeBursts", FskModems::Jclip, 3, 1, 2},
                                           CarCase{"JclipOnlyTwoCalls", FskModems::Jclip, 2, 2, 4},
                                           // Every modem on: the first CAR is one ring, since nothing
                                           // says the line is Japanese before its first caller ID.
                                           CarCase{"AllModemsFirstCall", FskModems::All, 2, 1, 3},
                                           CarCase{"AllModemsSecondCall", FskModems::All, 2, 2, 5}),
                         [](const auto& info) { return info.param.name; });

// Frames the line can deliver but NTT's exchanges do not send, straight into the parser.
TEST(JclipParse, RejectsBrokenStructures)
{
    const std::vector<Bytes> broken{
        {},
        {0x40},
        {0x40, 3, 0x02, 5, '1'},            // parameter longer than the information
        {0x40, 1, 0x02},                    // parameter cut after its type
        {0x40, 9, 0x02, 3, '1', '2', '3'},  // length says more than there is
        {0x41, 5, 0x02, 3, '1', '2', '3'},  // another frame type
    };
    for (const Bytes& text : broken)
        EXPECT_FALSE(parseJclipCallerId(text).has_value());
}

}  // namespace
}  // namespace bina::dsp::test
