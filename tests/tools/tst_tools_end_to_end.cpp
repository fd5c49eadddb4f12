// Runs the built bina-linesim and bina-decode as a user would.

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ToolsEndToEnd : public bina::test::TempDirTest {
protected:
    std::string file(const std::string& name) const { return path(name); }

    // `args` is shell text: quote what needs it.
    ToolRun run(const std::string& tool, const std::string& args) const
    {
        const fs::path errFile = dir_ / "stderr.txt";
        const std::string command = "'" + tool + "' " + args + " 2>'" + errFile.string() + "'";
        ToolRun r;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return r;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            r.out.append(buf, n);
        const int status = ::pclose(pipe);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = slurp(errFile);
        return r;
    }
};

std::vector<std::vector<std::string>> tabLines(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        lines.push_back(fields);
    }
    return lines;
}

struct CallCase {
    const char* label;
    const char* linesimArgs;
    const char* decodeArgs;
    const char* number;  // the NUMBER column; null when no caller ID is expected
    const char* name;
    int rings;
};

class CallThroughTools : public ToolsEndToEnd, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallThroughTools, DecodeReportsTheSimulatedCall)
{
    const auto& c = GetParam();
    const std::string wav = file("call.wav");
    const ToolRun sim = run(BINA_LINESIM, std::string(c.linesimArgs) + " -o '" + wav + "'");
    ASSERT_EQ(sim.exitCode, 0) << sim.err;

    const ToolRun dec = run(BINA_DECODE, std::string(c.decodeArgs) + " '" + wav + "'");
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_EQ(dec.err, "");
    int rings = 0;
    std::vector<std::vector<std::string>> ids;
    for (const auto& fields : tabLines(dec.out)) {
        ASSERT_GE(fields.size(), 3u) << dec.out;
        EXPECT_EQ(fields[0], wav);
        EXPECT_GT(std::stod(fields[1]), 0.0);
        if (fields[2] == "ring")
            ++rings;
        else if (fields[2] == "callerid")
            ids.push_back(fields);
        else
            ADD_FAILURE() << "unknown event in: " << dec.out;
    }
    EXPECT_EQ(rings, c.rings) << dec.out;
    if (!c.number) {
        EXPECT_TRUE(ids.empty()) << dec.out;
        return;
    }
    ASSERT_EQ(ids.size(), 1u) << dec.out;
    EXPECT_EQ(ids[0], (std::vector<std::string>{wav, ids[0][1], "callerid", c.number, c.name}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallThroughTools,
    ::testing::Values(
        CallCase{"Dtmf", "--signalling dtmf --number 1133224455 --rings-after 2", "", "1133224455", "", 2},
        CallCase{"DtmfNoisyTwisted", "--signalling dtmf --number 2199887766 --snr 20 --twist 3 --level -15 --seed 4", "",
                 "2199887766", "", 2},
        CallCase{"Mfp", "--signalling mfp --number 3132547698 --rings-after 1", "--signalling mfp", "3132547698", "", 1},
        CallCase{"Bell202WithName", "--signalling bell202 --number 11987654321 --name 'Maria da Silva' --rings-after 1",
                 "--fsk", "11987654321", "Maria da Silva", 2},
        CallCase{"V23Private", "--signalling v23 --reason private --rings-after 1", "--fsk", "private", "", 2},
        CallCase{"FskIgnoredWithoutFsk", "--signalling v23 --number 123 --name Ze --rings-after 1", "", nullptr, "", 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ToolsEndToEnd, JsonLinesCarryTheCall)
{
    const std::string wav = file("fsk.wav");
    ASSERT_EQ(run(BINA_LINESIM, "--signalling bell202 --number 5511 --name 'Jo \"Z\"' --rings-after 0 -o '" + wav + "'").exitCode, 0);
    const ToolRun dec = run(BINA_DECODE, "--fsk --json '" + wav + "'");
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_NE(dec.out.find(R"("event":"ring"})"), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find(R"("event":"callerid","number":"5511","name":"Jo \"Z\"","reason":"none"})"), std::string::npos)
        << dec.out;
    for (const auto& line : tabLines(dec.out))
        EXPECT_EQ(line[0].rfind("{\"file\":\"" + wav + "\",\"seconds\":", 0), 0u) << line[0];
}

TEST_F(ToolsEndToEnd, UnreadableFileIsReportedAndTheOthersStillDecoded)
{
    const std::string good = file("good.wav");
    const std::string missing = file("missing.wav");
    const std::string text = file("text.wav");
    std::ofstream(text) << "not audio\n";
    ASSERT_EQ(run(BINA_LINESIM, "--signalling dtmf --number 4455 -o '" + good + "'").exitCode, 0);

    const ToolRun dec = run(BINA_DECODE, "'" + missing + "' '" + text + "' '" + good + "'");
    EXPECT_EQ(dec.exitCode, 2);
    EXPECT_NE(dec.err.find(missing), std::string::npos) << dec.err;
    EXPECT_NE(dec.err.find(text), std::string::npos) << dec.err;
    EXPECT_NE(dec.out.find(good + "\t"), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find("\tcallerid\t4455\t"), std::string::npos) << dec.out;
}

struct BadRun {
    const char* label;
    bool decode;
    const char* args;
    const char* inError;
};

class BadArguments : public ToolsEndToEnd, public ::testing::WithParamInterface<BadRun> {};

TEST_P(BadArguments, ExitTwoWithTheReason)
{
    const auto& c = GetParam();
    const ToolRun r = run(c.decode ? BINA_DECODE : BINA_LINESIM, std::string(c.args) + " -o '" + file("x.wav") + "'");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("x.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    ::testing::Values(BadRun{"DecodeUnknownFlag", true, "--loud", "unknown option --loud"},
                      BadRun{"DecodeBadThreshold", true, "--threshold minus a.wav", "--threshold"},
                      BadRun{"LinesimUnknownFlag", false, "--signalling dtmf --number 1 --loud", "unknown option --loud"},
                      BadRun{"LinesimLettersOverDtmf", false, "--signalling dtmf --number 12AB", "digits 0-9"},
                      BadRun{"LinesimBadSignalling", false, "--signalling pulse --number 1", "--signalling"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ToolsEndToEnd, HelpExitsZeroOnStdout)
{
    for (const char* tool : {BINA_LINESIM, BINA_DECODE}) {
        const ToolRun r = run(tool, "--help");
        EXPECT_EQ(r.exitCode, 0) << tool;
        EXPECT_EQ(r.out.rfind("Usage: ", 0), 0u) << tool;
        EXPECT_EQ(r.err, "") << tool;
    }
}

TEST_F(ToolsEndToEnd, UnwritableOutputExitsTwo)
{
    const ToolRun r = run(BINA_LINESIM, "--signalling dtmf --number 1 -o '" + file("no/such/dir/x.wav") + "'");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("x.wav"), std::string::npos) << r.err;
}

}  // namespace
