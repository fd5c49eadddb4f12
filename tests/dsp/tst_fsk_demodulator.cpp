// Our FSK path on its own: the framer on bit sequences, the demodulator on simulated lines, and
// the receive chain on noisy lines where spandsp's fsk_rx alone loses most messages.

#include "dsp/band_pass.h"
#include "dsp/fsk_callerid.h"
#include "dsp/fsk_demodulator.h"
#include "dsp/fsk_message_framer.h"
#include "dsp/sim_messages.h"
#include "run_receiver.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace bina::dsp::test {
namespace {

using Bits = std::vector<int>;
using Bytes = std::vector<std::uint8_t>;
using Result = FskMessageFramer::Result;

Bits marks(int n)
{
    return Bits(static_cast<std::size_t>(n), 1);
}

Bits character(std::uint8_t byte)
{
    Bits b{0};
    for (int i = 0; i < 8; ++i)
        b.push_back((byte >> i) & 1);
    b.push_back(1);
    return b;
}

// Type, length and body with their checksum appended.
Bytes withChecksum(Bytes message)
{
    const unsigned sum = std::accumulate(message.begin(), message.end(), 0u);
    message.push_back(static_cast<std::uint8_t>(-sum));
    return message;
}

Bits characters(const Bytes& bytes, int idleBetween = 0)
{
    Bits out;
    for (std::uint8_t b : bytes) {
        const Bits c = character(b);
        out.insert(out.end(), c.begin(), c.end());
        const Bits idle = marks(idleBetween);
        out.insert(out.end(), idle.begin(), idle.end());
    }
    return out;
}

Bits join(std::initializer_list<Bits> parts)
{
    Bits out;
    for (const Bits& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An MDMF caller-ID message: date and time, number 1133224455.
const Bytes kMessage{0x80, 0x16, 0x01, 0x08, '1', '2', '2', '4', '1', '5', '3', '0',
                     0x02, 0x0A, '1',  '1',  '3', '3', '2', '2', '4', '4', '5', '5'};

struct Framed {
    std::vector<Bytes> messages;
    int badChecksums = 0;
};

Framed frame(const Bits& bits)
{
    FskMessageFramer framer;
    Framed out;
    for (int b : bits) {
        switch (framer.bit(b ? 0.8f : -0.8f)) {
        case Result::Message:
            out.messages.push_back(framer.message());
            break;
        case Result::BadChecksum:
            ++out.badChecksums;
            break;
        case Result::None:
            break;
        }
    }
    return out;
}

struct FramerCase {
    std::string name;
    std::function<Bits()> bits;
    int messages;
    int badChecksums;
};
void PrintTo(const FramerCase& c, std::ostream* os)
{
    *os << c.name;
}
class Framer : public ::testing::TestWithParam<FramerCase> {};

TEST_P(Framer, FindsWholeMessagesOnly)
{
    const FramerCase& c = GetParam();
    const Framed f = frame(c.bits());
    ASSERT_EQ(static_cast<int>(f.messages.size()), c.messages);
    EXPECT_EQ(f.badChecksums, c.badChecksums);
    for (const Bytes& m : f.messages)
        EXPECT_EQ(m, kMessage);
}

Bits flipped(Bits bits, std::size_t at)
{
    bits[at] ^= 1;
    return bits;
}

Bits seizure(int n)
{
    Bits b;
    for (int i = 0; i < n; ++i)
        b.push_back(i & 1);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Framer,
    ::testing::Values(
        FramerCase{"AfterSeizureAndMarks",
                   [] {
                       return join({seizure(300), marks(180), characters(withChecksum(kMessage)), marks(10)});
                   },
                   1, 0},
        FramerCase{"MarkSignalOfFortyBits",
                   [] {
                       return join({seizure(300), marks(40), characters(withChecksum(kMessage))});
                   },
                   1, 0},
        FramerCase{"MarkSignalTooShort",
                   [] {
                       return join({seizure(300), marks(30), characters(withChecksum(kMessage))});
                   },
                   0, 0},
        FramerCase{"SeizureAlone", [] { return seizure(600); }, 0, 0},
        // A noise hit 20 bits before the message: the false start reads as 0xFF and is skipped.
        FramerCase{"NoiseInTheMarkSignal",
                   [] {
                       return flipped(join({marks(80), characters(withChecksum(kMessage))}), 60);
                   },
                   1, 0},
        FramerCase{"IdleMarksBetweenCharacters",
                   [] {
                       return join({marks(80), characters(withChecksum(kMessage), 5)});
                   },
                   1, 0},
        FramerCase{"StopBitMisreadInsideTheMessage",
                   [] {
                       return flipped(join({marks(80), characters(withChecksum(kMessage))}), 80 + 10 * 5 + 9);
                   },
                   1, 0},
        FramerCase{"DataBitMisread",
                   [] {
                       return flipped(join({marks(80), characters(withChecksum(kMessage))}), 80 + 10 * 5 + 3);
                   },
                   0, 1},
        FramerCase{"UnknownType",
                   [] {
                       Bytes m = kMessage;
                       m[0] = 0x41;
                       return join({marks(80), characters(withChecksum(m))});
                   },
                   0, 0},
        FramerCase{"SignalLostInsideTheMessage",
                   [] {
                       Bits b = join({marks(80), characters(withChecksum(kMessage))});
                       b.resize(80 + 10 * 12);
                       return join({b, marks(40)});
                   },
                   0, 0},
        FramerCase{"TwoMessages",
                   [] {
                       const Bits one = join({marks(80), characters(withChecksum(kMessage))});
                       return join({one, one});
                   },
                   2, 0}),
    [](const auto& info) { return info.param.name; });

TEST(FramerRestart, DropsTheMessageInProgress)
{
    const Bits message = join({marks(80), characters(withChecksum(kMessage))});
    FskMessageFramer framer;
    for (std::size_t i = 0; i < 80 + 10 * 10; ++i)
        EXPECT_EQ(framer.bit(message[i] ? 1.0f : -1.0f), Result::None);
    framer.restart();
    int found = 0;
    for (std::size_t i = 80 + 10 * 10; i < message.size(); ++i)
        found += framer.bit(message[i] ? 1.0f : -1.0f) != Result::None;
    EXPECT_EQ(found, 0);
    for (int b : message)
        found += framer.bit(b ? 1.0f : -1.0f) == Result::Message;
    EXPECT_EQ(found, 1);
}

// Call i of a table case: its own number and seed, MDMF with a name.
CallSpec fskCall(SimSignalling modem, FskFormat format, int i, Impairments line)
{
    CallSpec spec;
    spec.signalling = modem;
    spec.fskFormat = format;
    spec.number = std::to_string(1133224400 + 37 * i);
    spec.name = format == FskFormat::Mdmf ? "MARIA SOUZA" : "";
    spec.ringsBefore = 0;
    spec.ringsAfter = 0;
    spec.impairments = line;
    spec.impairments.seed = static_cast<std::uint32_t>(500 + i);
    return spec;
}

bool decodedExactly(const CallSpec& spec, const CallerId& id)
{
    return id.number == spec.number && id.name == spec.name;
}

// How many of `calls` simulated calls our demodulator and framer alone decode exactly.
struct LineCase {
    std::string name;
    SimSignalling modem;
    FskFormat format;
    Impairments line;
    int calls;
    int atLeast;
};
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}
class Demodulator : public ::testing::TestWithParam<LineCase> {};

TEST_P(Demodulator, DecodesSimulatedLines)
{
    const LineCase& c = GetParam();
    int decoded = 0;
    int wrong = 0;
    for (int i = 0; i < c.calls; ++i) {
        const CallSpec spec = fskCall(c.modem, c.format, i, c.line);
        const Samples line = concat({silence(0.2), synthesizeCall(spec), silence(0.2)});
        BandPass band(1000, 2400, {1200, 1300, 2100, 2200});
        FskDemodulator demodulator(c.modem == SimSignalling::V23 ? kV23Tones : kBell202Tones);
        FskMessageFramer framer;
        std::array<float, FskDemodulator::kMaxBitsPerFrame> bits{};
        for (std::size_t n = 0; n + kFrameSamples <= line.size(); n += kFrameSamples) {
            const int count =
                demodulator.process(band.frame(line.data() + n, kFrameSamples, true), kFrameSamples, bits.data());
            for (int k = 0; k < count; ++k) {
                if (framer.bit(bits[static_cast<std::size_t>(k)]) != Result::Message)
                    continue;
                const auto id = parseFskCallerId(framer.message().data(), framer.message().size());
                const bool right = id && decodedExactly(spec, *id);
                decoded += right;
                wrong += !right;
            }
        }
    }
    EXPECT_GE(decoded, c.atLeast);
    EXPECT_EQ(wrong, 0);
}

using S = SimSignalling;
using F = FskFormat;
const Impairments kClean{};
Impairments at(double levelDbm0, double offsetPercent = 0)
{
    Impairments line;
    line.levelDbm0 = levelDbm0;
    line.offsetPercent = offsetPercent;
    return line;
}
Impairments noisy(double snrDb, double levelDbm0 = -10)
{
    Impairments line = at(levelDbm0);
    line.snrDb = snrDb;
    return line;
}

INSTANTIATE_TEST_SUITE_P(Lines, Demodulator,
                         ::testing::Values(LineCase{"Bell202Mdmf", S::Bell202, F::Mdmf, kClean, 3, 3},
                                           LineCase{"Bell202Sdmf", S::Bell202, F::Sdmf, kClean, 3, 3},
                                           LineCase{"V23Mdmf", S::V23, F::Mdmf, kClean, 3, 3},
                                           LineCase{"V23Sdmf", S::V23, F::Sdmf, kClean, 3, 3},
                                           LineCase{"Bell202Loud", S::Bell202, F::Mdmf, at(-3), 2, 2},
                                           LineCase{"V23Faint", S::V23, F::Mdmf, at(-45), 2, 2},
                                           LineCase{"Bell202ClockFast", S::Bell202, F::Mdmf, at(-10, 3), 3, 3},
                                           LineCase{"Bell202ClockSlow", S::Bell202, F::Mdmf, at(-10, -3), 3, 3},
                                           LineCase{"V23ClockFast", S::V23, F::Mdmf, at(-10, 3), 3, 3},
                                           LineCase{"V23ClockSlow", S::V23, F::Mdmf, at(-10, -3), 3, 3},
                                           // Where fsk_rx decodes about 40 % (Bell 202) and 25 % (V.23); we measured
                                           // 95 % and 84 % on 400 calls.
                                           LineCase{"Bell202At6Db", S::Bell202, F::Mdmf, noisy(6), 30, 26},
                                           LineCase{"V23At6Db", S::V23, F::Mdmf, noisy(6), 30, 22}),
                         [](const auto& info) { return info.param.name; });

// The receive chain with our demodulators beside spandsp's: noisy lines decode, and the
// threshold still decides (the demodulators' own carrier detection follows it).
struct ChainCase {
    std::string name;
    SimSignalling modem;
    Impairments line;
    int calls;
    int atLeast;
    int atMost;
};
void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}
class NoisyChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(NoisyChain, DecodesWhatIsOverTheThreshold)
{
    const ChainCase& c = GetParam();
    ReceiverSettings settings;
    settings.fsk = true;
    settings.thresholdDbm0 = -30;
    int decoded = 0;
    int wrong = 0;
    for (int i = 0; i < c.calls; ++i) {
        const CallSpec spec = fskCall(c.modem, FskFormat::Mdmf, i, c.line);
        for (const PortEvent& e : run(synthesizeCall(spec), settings).ofKind(PortEvent::Kind::CallerId)) {
            decoded += decodedExactly(spec, e.callerId);
            wrong += !decodedExactly(spec, e.callerId);
        }
    }
    EXPECT_GE(decoded, c.atLeast);
    EXPECT_LE(decoded, c.atMost);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, NoisyChain,
                         ::testing::Values(ChainCase{"Bell202At6Db", S::Bell202, noisy(6), 20, 18, 20},
                                           ChainCase{"V23At6Db", S::V23, noisy(6), 20, 16, 20},
                                           // 3 dB under the threshold, noise included.
                                           ChainCase{"Bell202UnderThreshold", S::Bell202, noisy(10, -33), 5, 0, 0},
                                           ChainCase{"V23UnderThreshold", S::V23, noisy(10, -33), 5, 0, 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bina::dsp::test
