// Japanese caller ID from frames written out here from NTT's layout, byte by byte, and sent with
// a bare V.23 modulator (spandsp's fsk_tx; not adsi_tx, whose JCLIP frames would share any
// mistake of adsi_rx's): DLE SOH, header 07h, DLE STX, type 40h, the information's length, the
// parameters (type, length, value), DLE ETX, CRC-16 low octet first. Characters are 7 bits with
// even parity in bit 7; between STX and ETX every DLE goes twice.

#include "dsp/jclip_callerid.h"
#include "run_receiver.h"

#include <spandsp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bina::dsp::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kDle = 0x10;

std::uint8_t parity(std::uint8_t c)
{
    int ones = 0;
    for (int b = 0; b < 7; ++b)
        ones += (c >> b) & 1;
    return static_cast<std::uint8_t>((c & 0x7F) | (ones % 2 ? 0x80 : 0));
}

// x^16 + x^12 + x^5 + 1 on the bits in the order they go down the line (least significant
// first), from 0.
std::uint16_t crc16(const Bytes& bytes)
{
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        for (int b = 0; b < 8; ++b) {
            const bool feedback = ((crc ^ (byte >> b)) & 1) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (feedback)
                crc ^= 0x8408;
        }
    }
    return crc;
}

struct Parameter {
    std::uint8_t type;
    std::string value;
};

enum class CrcOver { AsSent, WithoutDoubledDles, Wrong };

Bytes frame(const std::vector<Parameter>& parameters, CrcOver crcOver = CrcOver::AsSent)
{
    Bytes information;
    for (const Parameter& p : parameters) {
        information.push_back(p.type);
        information.push_back(static_cast<std::uint8_t>(p.value.size()));
        information.insert(information.end(), p.value.begin(), p.value.end());
    }
    Bytes text{0x40, static_cast<std::uint8_t>(information.size())};
    text.insert(text.end(), information.begin(), information.end());

    Bytes sent{kDle, 0x01, 0x07, kDle, 0x02};
    Bytes undoubled = sent;
    for (std::uint8_t c : text) {
        sent.push_back(c);
        undoubled.push_back(c);
        if (c == kDle)
            sent.push_back(c);
    }
    for (Bytes* b : {&sent, &undoubled}) {
        b->push_back(kDle);
        b->push_back(0x03);
        for (std::uint8_t& c : *b)
            c = parity(c);
    }
    // From the header (after DLE SOH) through ETX.
    std::uint16_t crc = crc16(Bytes(sent.begin() + 2, sent.end()));
    if (crcOver == CrcOver::WithoutDoubledDles)
        crc = crc16(Bytes(undoubled.begin() + 2, undoubled.end()));
    else if (crcOver == CrcOver::Wrong)
        crc ^= 0x1234;
    sent.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    sent.push_back(static_cast<std::uint8_t>(crc >> 8));
    return sent;
}

// The mark signal, then each character as start bit, 8 bits and stopBits stop bits, then marks.
struct LineBits {
    std::vector<int> bits;
    std::size_t next = 0;
    static int get(void* user)
    {
        auto* self = static_cast<LineBits*>(user);
        return self->next < self->bits.size() ? self->bits[self->next++] : SIG_STATUS_END_OF_DATA;
    }
};

Samples v23(const Bytes& characters, int stopBits = 1)
{
    LineBits line;
    line.bits.assign(80, 1);
    for (std::uint8_t c : characters) {
        line.bits.push_back(0);
        for (int b = 0; b < 8; ++b)
            line.bits.push_back((c >> b) & 1);
        line.bits.insert(line.bits.end(), static_cast<std::size_t>(stopBits), 1);
    }
    line.bits.insert(line.bits.end(), 10, 1);
    fsk_tx_state_t* tx = fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], &LineBits::get, &line);
    fsk_tx_power(tx, -13.0f);
    const std::size_t total = line.bits.size() * kSampleRate / 1200 + 1;
    Samples out(total);
    const int n = fsk_tx(tx, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    fsk_tx_free(tx);
    return out;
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
        JclipCase{"BodyHoldsDle", frame({{kNumber, "0312345678"}, {kDialled, "0120123456789012"}}), true,
                  "0312345678", R::None, "0120123456789012"},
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

// Frames the line can deliver but NTT's exchanges do not send, straight into the parser.
TEST(JclipParse, RejectsBrokenStructures)
{
    const std::vector<Bytes> broken{
        {},
        {0x40},
        {0x40, 3, 0x02, 5, '1'},                   // parameter longer than the information
        {0x40, 1, 0x02},                           // parameter cut after its type
        {0x40, 9, 0x02, 3, '1', '2', '3'},         // length says more than there is
        {0x41, 5, 0x02, 3, '1', '2', '3'},         // another frame type
    };
    for (const Bytes& text : broken)
        EXPECT_FALSE(parseJclipCallerId(text).has_value());
}

}  // namespace
}  // namespace bina::dsp::test
