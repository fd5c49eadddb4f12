#include "tools/decode_options.h"
#include "tools/linesim_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace bina::tools;
using bina::dsp::AbsenceReason;
using bina::dsp::FskFormat;
using bina::dsp::FskModems;
using bina::dsp::Signalling;
using bina::dsp::SimSignalling;

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

TEST(LinesimArgs, EveryOptionReachesTheCall)
{
    const auto r = parseLinesimArgs(words("--signalling v23 --number 5511 --name Ze --rings-before 3 --rings-after 4 "
                                          "--snr 12.5 --level -38 --twist=-2.5 --offset -1.5 --seed 77 --format sdmf "
                                          "--reason unavailable -o out.wav"));
    ASSERT_EQ(r.status, ParseStatus::Run) << r.error;
    const auto& c = r.options.call;
    EXPECT_EQ(c.signalling, SimSignalling::V23);
    EXPECT_EQ(c.number, "5511");
    EXPECT_EQ(c.name, "Ze");
    EXPECT_EQ(c.ringsBefore, 3);
    EXPECT_EQ(c.ringsAfter, 4);
    ASSERT_TRUE(c.impairments.snrDb.has_value());
    EXPECT_DOUBLE_EQ(*c.impairments.snrDb, 12.5);
    EXPECT_DOUBLE_EQ(c.impairments.levelDbm0, -38);
    EXPECT_DOUBLE_EQ(c.impairments.twistDb, -2.5);
    EXPECT_DOUBLE_EQ(c.impairments.offsetPercent, -1.5);
    EXPECT_EQ(c.impairments.seed, 77u);
    EXPECT_EQ(c.fskFormat, FskFormat::Sdmf);
    EXPECT_EQ(c.reason, AbsenceReason::Unavailable);
    EXPECT_EQ(r.options.output, "out.wav");
}

struct RingsDefault {
    const char* signalling;
    int ringsBefore;
};

class LinesimRingsDefault : public ::testing::TestWithParam<RingsDefault> {};

// Tone caller ID goes before the first ring, FSK after it, unless told otherwise.
TEST_P(LinesimRingsDefault, DependsOnTheSignalling)
{
    const auto r =
        parseLinesimArgs(words(std::string("--signalling ") + GetParam().signalling + " --number 1 -o x.wav"));
    ASSERT_EQ(r.status, ParseStatus::Run) << r.error;
    EXPECT_EQ(r.options.call.ringsBefore, GetParam().ringsBefore);
    EXPECT_FALSE(r.options.call.impairments.snrDb.has_value());
}

INSTANTIATE_TEST_SUITE_P(Signallings, LinesimRingsDefault,
                         ::testing::Values(RingsDefault{"dtmf", 0}, RingsDefault{"mfp", 0}, RingsDefault{"bell202", 1},
                                           RingsDefault{"v23", 1}));

struct BadArgs {
    const char* args;
    const char* inError;
};

class LinesimBadArgs : public ::testing::TestWithParam<BadArgs> {};

TEST_P(LinesimBadArgs, AreRefusedWithTheReason)
{
    const auto r = parseLinesimArgs(words(GetParam().args));
    EXPECT_EQ(r.status, ParseStatus::Error);
    EXPECT_NE(r.error.find(GetParam().inError), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinesimBadArgs,
    ::testing::Values(BadArgs{"--number 1 -o x.wav", "falta --signalling"},
                      BadArgs{"--signalling dtmf --number 1", "falta -o ARQUIVO"},
                      BadArgs{"--signalling dtmf -o x.wav", "falta --number ou --reason"},
                      BadArgs{"--signalling fax --number 1 -o x.wav", "\"fax\" não é um destes"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --level loud", "--level: \"loud\""},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --level 3", "--level: \"3\""},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --level -10dB", "--level"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --rings-after -1", "--rings-after"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --rings-before 2.5", "--rings-before"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --seed -4", "--seed"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --offset 50", "--offset"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --snr nan", "--snr"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --reason secret", "--reason"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --format xml", "--format"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav --colour red", "opção desconhecida --colour"},
                      BadArgs{"--signalling dtmf --number 1 -o x.wav extra", "argumento inesperado \"extra\""},
                      BadArgs{"--signalling dtmf --number 1 -o", "-o precisa de um valor"}));

TEST(LinesimArgs, HelpWinsOverEverythingElse)
{
    EXPECT_EQ(parseLinesimArgs(words("--colour red --help")).status, ParseStatus::Help);
    EXPECT_EQ(parseDecodeArgs(words("--help")).status, ParseStatus::Help);
}

struct DecodeCase {
    const char* args;
    std::vector<std::string> files;
    Signalling signalling;
    bool fsk;
    int twist1, twist2, threshold;
    bool json;
    FskModems modems = FskModems::All;
};

class DecodeArgs : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeArgs, ReachTheSettings)
{
    const auto& c = GetParam();
    const auto r = parseDecodeArgs(words(c.args));
    ASSERT_EQ(r.status, ParseStatus::Run) << r.error;
    EXPECT_EQ(r.options.files, c.files);
    EXPECT_EQ(r.options.settings.signalling, c.signalling);
    EXPECT_EQ(r.options.settings.fsk, c.fsk);
    EXPECT_EQ(r.options.settings.twist1Db, c.twist1);
    EXPECT_EQ(r.options.settings.twist2Db, c.twist2);
    EXPECT_EQ(r.options.settings.thresholdDbm0, c.threshold);
    EXPECT_EQ(r.options.json, c.json);
    EXPECT_EQ(r.options.settings.fskModems, c.modems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeArgs,
    ::testing::Values(
        // Nothing given: the window's settings after "Inicia Ramalix".
        DecodeCase{"a.wav b.wav", {"a.wav", "b.wav"}, Signalling::Dtmf, false, 10, 0, -30, false},
        DecodeCase{"--signalling mfp --fsk --twist1 6 a.wav --twist2=4 --threshold -40 --json",
                   {"a.wav"},
                   Signalling::Mfp,
                   true,
                   6,
                   4,
                   -40,
                   true},
        DecodeCase{
            "--signalling=dtmf --threshold=-25 -- -c.wav", {"-c.wav"}, Signalling::Dtmf, false, 10, 0, -25, false},
        // A modem word after --fsk is its value; any other word is a file.
        DecodeCase{"--fsk bell202 a.wav", {"a.wav"}, Signalling::Dtmf, true, 10, 0, -30, false, FskModems::Bell202},
        DecodeCase{
            "--signalling none --fsk=v23 a.wav", {"a.wav"}, Signalling::None, true, 10, 0, -30, false, FskModems::V23},
        DecodeCase{"--fsk a.wav", {"a.wav"}, Signalling::Dtmf, true, 10, 0, -30, false, FskModems::All},
        DecodeCase{"--fsk v23 v23", {"v23"}, Signalling::Dtmf, true, 10, 0, -30, false, FskModems::V23},
        DecodeCase{"--fsk jclip a.wav", {"a.wav"}, Signalling::Dtmf, true, 10, 0, -30, false, FskModems::Jclip},
        DecodeCase{"--fsk -- v23", {"v23"}, Signalling::Dtmf, true, 10, 0, -30, false, FskModems::All}));

class DecodeBadArgs : public ::testing::TestWithParam<BadArgs> {};

TEST_P(DecodeBadArgs, AreRefusedWithTheReason)
{
    const auto r = parseDecodeArgs(words(GetParam().args));
    EXPECT_EQ(r.status, ParseStatus::Error);
    EXPECT_NE(r.error.find(GetParam().inError), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBadArgs,
    ::testing::Values(BadArgs{"", "nenhum arquivo WAV dado"}, BadArgs{"--fsk", "nenhum arquivo WAV dado"},
                      BadArgs{"a.wav --list-devices", "só um deles"}, BadArgs{"--signalling v23 a.wav", "--signalling"},
                      BadArgs{"--twist1 ten a.wav", "--twist1: \"ten\""}, BadArgs{"--twist2 1.5 a.wav", "--twist2"},
                      BadArgs{"--threshold 40000 a.wav", "--threshold"},
                      BadArgs{"--fsk=yes a.wav", "--fsk: \"yes\" não é um destes: bell202, v23, jclip, both"},
                      BadArgs{"--json=yes a.wav", "--json não aceita valor"},
                      BadArgs{"a.wav --threshold", "--threshold precisa de um valor"},
                      BadArgs{"--verbose a.wav", "opção desconhecida --verbose"}));

}  // namespace
