// Runs the built bina-linesim and bina-decode as a user would.

#include "temp_dir.h"

#include "dsp/wav.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
        CallCase{"DtmfNoisyTwisted", "--signalling dtmf --number 2199887766 --snr 20 --twist 3 --level -15 --seed 4",
                 "", "2199887766", "", 2},
        CallCase{"Mfp", "--signalling mfp --number 3132547698 --rings-after 1", "--signalling mfp", "3132547698", "",
                 1},
        CallCase{"Bell202WithName", "--signalling bell202 --number 11987654321 --name 'Maria da Silva' --rings-after 1",
                 "--fsk", "11987654321", "Maria da Silva", 2},
        CallCase{"V23Private", "--signalling v23 --reason private --rings-after 1", "--fsk", "private", "", 2},
        CallCase{"FskIgnoredWithoutFsk", "--signalling v23 --number 123 --name Ze --rings-after 1", "", nullptr, "", 2},
        // Only the receivers asked for run: no DTMF receiver, the FSK ones still do.
        CallCase{"DtmfUnheardWithSignallingNone", "--signalling dtmf --number 1133224455 --rings-after 2",
                 "--signalling none --fsk", nullptr, "", 2},
        CallCase{"Bell202WithSignallingNone", "--signalling bell202 --number 5511 --name Ana --rings-after 1",
                 "--signalling none --fsk bell202", "5511", "Ana", 2},
        CallCase{"V23OnItsOwnModem", "--signalling v23 --number 5522 --name Bia --rings-after 1", "--fsk v23", "5522",
                 "Bia", 2}),
    [](const auto& info) { return std::string(info.param.label); });

// The same line at another rate and with a second channel that carries a different call: only
// the first channel's call may come out, at the same points of the line.
struct WideCase {
    const char* label;
    const char* lineArgs;
    const char* otherArgs;
    const char* decodeArgs;
    int rate;
};

class WideRecording : public ToolsEndToEnd, public ::testing::WithParamInterface<WideCase> {
protected:
    // Left: `left` resampled to `rate`; right: `right`, likewise.
    void writeStereo(const std::string& left, const std::string& right, int rate, const std::string& out) const
    {
        const auto l = upsample(left, rate);
        const auto r = upsample(right, rate);
        const std::size_t frames = std::max(l.size(), r.size());
        std::vector<float> interleaved(frames * 2, 0.0f);
        for (std::size_t i = 0; i < l.size(); ++i)
            interleaved[2 * i] = l[i];
        for (std::size_t i = 0; i < r.size(); ++i)
            interleaved[2 * i + 1] = r[i];
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(out.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
        sf_close(f);
    }

    static std::vector<float> upsample(const std::string& file, int rate)
    {
        const auto wav = bina::dsp::readWav(file);
        std::vector<float> in(wav.samples.size());
        src_short_to_float_array(wav.samples.data(), in.data(), static_cast<int>(in.size()));
        std::vector<float> out(in.size() * static_cast<std::size_t>(rate) / 8000 + 64);
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = static_cast<long>(in.size());
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size());
        data.src_ratio = rate / 8000.0;
        EXPECT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
        out.resize(static_cast<std::size_t>(data.output_frames_gen));
        return out;
    }
};

TEST_P(WideRecording, GivesTheEventsOfTheEightKilohertzOriginal)
{
    const WideCase& c = GetParam();
    const std::string original = file("original.wav");
    const std::string other = file("other.wav");
    const std::string wide = file("wide.wav");
    ASSERT_EQ(run(BINA_LINESIM, std::string(c.lineArgs) + " -o '" + original + "'").exitCode, 0);
    ASSERT_EQ(run(BINA_LINESIM, std::string(c.otherArgs) + " -o '" + other + "'").exitCode, 0);
    writeStereo(original, other, c.rate, wide);

    const ToolRun expected = run(BINA_DECODE, std::string(c.decodeArgs) + " '" + original + "'");
    const ToolRun got = run(BINA_DECODE, std::string(c.decodeArgs) + " '" + wide + "'");
    ASSERT_EQ(got.exitCode, 0) << got.err;
    const auto want = tabLines(expected.out);
    const auto have = tabLines(got.out);
    ASSERT_FALSE(want.empty()) << expected.out;
    ASSERT_EQ(have.size(), want.size()) << "original:\n" << expected.out << "resampled:\n" << got.out;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_GE(have[i].size(), 3u) << got.out;
        EXPECT_EQ(std::vector<std::string>(have[i].begin() + 2, have[i].end()),
                  std::vector<std::string>(want[i].begin() + 2, want[i].end()));
        // Where on the line, not how long it took: the converter's delay is a few milliseconds.
        EXPECT_NEAR(std::stod(have[i][1]), std::stod(want[i][1]), 0.05) << got.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WideRecording,
    ::testing::Values(WideCase{"Dtmf48k", "--signalling dtmf --number 1133224455 --rings-after 2",
                               "--signalling dtmf --number 9988776655 --rings-after 1", "", 48000},
                      WideCase{"Bell202At44k1", "--signalling bell202 --number 11987654321 --name 'Maria da Silva'",
                               "--signalling v23 --number 5544 --name Outro --rings-after 3", "--fsk", 44100},
                      WideCase{"Mfp16k", "--signalling mfp --number 3132547698 --rings-after 1",
                               "--signalling mfp --number 777 --rings-after 2", "--signalling mfp", 16000}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ToolsEndToEnd, JsonLinesCarryTheCall)
{
    const std::string wav = file("fsk.wav");
    ASSERT_EQ(run(BINA_LINESIM, "--signalling bell202 --number 5511 --name 'Jo \"Z\"' --rings-after 0 -o '" + wav + "'")
                  .exitCode,
              0);
    const ToolRun dec = run(BINA_DECODE, "--fsk --json '" + wav + "'");
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_NE(dec.out.find(R"("event":"ring"})"), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find(R"("event":"callerid","number":"5511","name":"Jo \"Z\"","reason":"none"})"),
              std::string::npos)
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

INSTANTIATE_TEST_SUITE_P(Cases, BadArguments,
                         ::testing::Values(BadRun{"DecodeUnknownFlag", true, "--loud", "opção desconhecida --loud"},
                                           BadRun{"DecodeBadThreshold", true, "--threshold minus a.wav", "--threshold"},
                                           BadRun{"LinesimUnknownFlag", false, "--signalling dtmf --number 1 --loud",
                                                  "opção desconhecida --loud"},
                                           BadRun{"LinesimLettersOverDtmf", false, "--signalling dtmf --number 12AB",
                                                  "DTMF só manda os algarismos 0-9, não \"12AB\""},
                                           BadRun{"LinesimControlInNumber", false,
                                                  "--signalling mfp --number '1\x1b[2J'", "não \"1\\x1b[2J\""},
                                           BadRun{"LinesimBadSignalling", false, "--signalling pulse --number 1",
                                                  "--signalling"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ToolsEndToEnd, HelpExitsZeroOnStdout)
{
    for (const char* tool : {BINA_LINESIM, BINA_DECODE}) {
        const ToolRun r = run(tool, "--help");
        EXPECT_EQ(r.exitCode, 0) << tool;
        EXPECT_EQ(r.out.rfind("Uso: ", 0), 0u) << tool;
        EXPECT_EQ(r.err, "") << tool;
    }
}

TEST_F(ToolsEndToEnd, UnwritableOutputExitsTwo)
{
    const ToolRun r = run(BINA_LINESIM, "--signalling dtmf --number 1 -o '" + file("no/such/dir/x.wav") + "'");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("x.wav"), std::string::npos) << r.err;
}

// The same call in every sample format libsndfile writes: each must give the 16-bit copy's events.
struct FormatCopy {
    const char* label;
    const char* extension;
    int format;
};

class SampleFormats : public ToolsEndToEnd, public ::testing::WithParamInterface<FormatCopy> {};

TEST_P(SampleFormats, DecodeLikeTheSixteenBitCopy)
{
    const FormatCopy& c = GetParam();
    const std::string original = file("original.wav");
    ASSERT_EQ(
        run(BINA_LINESIM, "--signalling bell202 --number 11987654321 --name 'Maria da Silva' -o '" + original + "'")
            .exitCode,
        0);
    const auto samples = bina::dsp::readWav(original).samples;
    ASSERT_FALSE(samples.empty());
    std::vector<float> floats(samples.size());
    std::transform(samples.begin(), samples.end(), floats.begin(), [](std::int16_t v) { return v / 32768.0f; });
    const std::string copy = file(std::string("copy.") + c.extension);
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = c.format;
    SNDFILE* f = sf_open(copy.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(f, floats.data(), static_cast<sf_count_t>(floats.size())),
              static_cast<sf_count_t>(floats.size()));
    sf_close(f);

    const ToolRun want = run(BINA_DECODE, "--fsk '" + original + "'");
    const ToolRun got = run(BINA_DECODE, "--fsk '" + copy + "'");
    ASSERT_EQ(got.exitCode, 0) << got.err;
    const auto wantLines = tabLines(want.out);
    const auto gotLines = tabLines(got.out);
    ASSERT_EQ(wantLines.size(), 4u) << want.out;  // a ring, the caller ID and two rings
    ASSERT_EQ(gotLines.size(), wantLines.size()) << got.out;
    for (std::size_t i = 0; i < wantLines.size(); ++i)
        EXPECT_EQ(std::vector<std::string>(gotLines[i].begin() + 1, gotLines[i].end()),
                  std::vector<std::string>(wantLines[i].begin() + 1, wantLines[i].end()));
}

INSTANTIATE_TEST_SUITE_P(Copies, SampleFormats,
                         ::testing::Values(FormatCopy{"Float32", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                                           FormatCopy{"Float64", "wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
                                           FormatCopy{"Pcm24", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                                           FormatCopy{"Flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           FormatCopy{"AiffFloat", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}),
                         [](const auto& info) { return std::string(info.param.label); });

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A recording that is not whole: what it has is decoded, stderr says how much, the exit status
// says it was not whole, and the good file after it is still decoded.
struct BrokenFile {
    const char* label;
    int exitCode;
    const char* inError;
    bool firstRingHeard;  // 3.36 s into the call, before every cut below
};

class BrokenFiles : public ToolsEndToEnd, public ::testing::WithParamInterface<BrokenFile> {
protected:
    // The call: caller ID at 2.58 s, rings at 3.36 s and 8.36 s, 9.68 s in all.
    std::string makeBroken(const std::string& label)
    {
        const std::string call = file("call.wav");
        EXPECT_EQ(run(BINA_LINESIM, "--signalling dtmf --number 1133224455 -o '" + call + "'").exitCode, 0);
        const std::string whole = bytesOf(call);
        const std::string broken = file("broken.wav");
        if (label == "CutInsideASample") {
            writeBytes(broken, whole.substr(0, 44 + 2 * 40000 + 1));
        } else if (label == "StillBeingWritten") {
            // What sox leaves in the header until it finishes: the largest length it can write.
            std::string growing = whole;
            for (const std::size_t at : {std::size_t{4}, std::size_t{40}})
                growing.replace(at, 4, std::string("\x00\xf0\xff\x7f", 4));
            writeBytes(broken, growing);
        } else if (label == "LengthNotYetInTheHeader") {
            // What libsndfile leaves in the header until it closes the file: no length at all.
            std::string growing = whole;
            growing.replace(4, 4, std::string("\x24\x00\x00\x00", 4));
            growing.replace(40, 4, std::string(4, '\0'));
            writeBytes(broken, growing);
        } else if (label == "HeaderCutShort") {
            writeBytes(broken, whole.substr(0, 30));
        } else if (label == "NoSamples") {
            EXPECT_TRUE(bina::dsp::writeWav(broken, {}));
        } else if (label == "FlacCutMidFrame") {
            const std::string flac = file("broken.flac");
            const auto samples = bina::dsp::readWav(call).samples;
            SF_INFO info{};
            info.samplerate = 8000;
            info.channels = 1;
            info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            SNDFILE* f = sf_open(flac.c_str(), SFM_WRITE, &info);
            EXPECT_NE(f, nullptr);
            sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
            sf_close(f);
            const std::string bytes = bytesOf(flac);
            writeBytes(flac, bytes.substr(0, bytes.size() * 9 / 10 + 7));
            return flac;
        }
        return broken;
    }
};

TEST_P(BrokenFiles, AreDecodedAsFarAsTheyGo)
{
    const BrokenFile& c = GetParam();
    const std::string broken = makeBroken(c.label);
    const std::string good = file("good.wav");
    ASSERT_EQ(run(BINA_LINESIM, "--signalling dtmf --number 4455 -o '" + good + "'").exitCode, 0);

    const ToolRun dec = run(BINA_DECODE, "'" + broken + "' '" + good + "'");
    EXPECT_EQ(dec.exitCode, c.exitCode) << dec.err;
    EXPECT_NE(dec.err.find(broken + ": "), std::string::npos) << dec.err;
    EXPECT_NE(dec.err.find(c.inError), std::string::npos) << dec.err;
    EXPECT_EQ(dec.out.find(broken + "\t3.360\tring") != std::string::npos, c.firstRingHeard) << dec.out;
    EXPECT_NE(dec.out.find(good + "\t"), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find("\tcallerid\t4455\t"), std::string::npos) << dec.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFiles,
    ::testing::Values(
        BrokenFile{"CutInsideASample", 1,
                   "cabeçalho discordam do tamanho (cortado, ou ainda sendo gravado): 5.000 s decodificados", true},
        BrokenFile{"StillBeingWritten", 1, "ainda sendo gravado): 9.680 s decodificados", true},
        BrokenFile{"LengthNotYetInTheHeader", 1, "ainda sendo gravado): 9.680 s decodificados", true},
        BrokenFile{"FlacCutMidFrame", 1, "s decodificados até ali", true},
        BrokenFile{"HeaderCutShort", 2, "WAV", false}, BrokenFile{"NoSamples", 1, "arquivo sem áudio", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ToolsEndToEnd, PipeIsReadToItsEnd)
{
    const std::string call = file("call.wav");
    ASSERT_EQ(run(BINA_LINESIM, "--signalling dtmf --number 1133224455 -o '" + call + "'").exitCode, 0);
    const std::string fifo = file("line.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Waits for the decoder to open its end; gives up rather than hang the test if it never does.
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = -1;
        while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        const std::string bytes = bytesOf(call);
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const ToolRun dec = run(BINA_DECODE, "'" + fifo + "'");
    writer.join();
    EXPECT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_NE(dec.out.find(fifo + "\t2.580\tcallerid\t1133224455\t"), std::string::npos) << dec.out;
    EXPECT_NE(dec.out.find(fifo + "\t8.360\tring"), std::string::npos) << dec.out;
    EXPECT_NE(dec.err.find("lido até o fim do fluxo: 9.680 s decodificados"), std::string::npos) << dec.err;
}

// File names are bytes: one that is not UTF-8 opens, prints as it is in text (escaped bytes) and
// as valid JSON; TAB and LF in a name cannot make a line of their own.
TEST_F(ToolsEndToEnd, FileNamesCannotForgeLinesOrBreakJson)
{
    const std::string latin1 = file("liga\xe7\xe3o.wav");
    const std::string forged = file("a\tb\nfake.wav\t1.0\tcallerid\t190\tPOLICIA");
    for (const std::string& name : {latin1, forged})
        ASSERT_EQ(run(BINA_LINESIM, "--signalling dtmf --number 4455 -o '" + name + "'").exitCode, 0) << name;

    const ToolRun text = run(BINA_DECODE, "'" + latin1 + "' '" + forged + "'");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto lines = tabLines(text.out);
    ASSERT_EQ(lines.size(), 6u) << text.out;  // the caller ID and two rings of each
    for (const auto& fields : lines)
        EXPECT_TRUE(fields.size() == 3 || (fields.size() == 5 && fields[3] == "4455")) << text.out;
    EXPECT_EQ(lines[0][0], file("liga\\xe7\\xe3o.wav"));
    EXPECT_EQ(lines[3][0], file("a\\tb\\nfake.wav\\t1.0\\tcallerid\\t190\\tPOLICIA"));

    const ToolRun json = run(BINA_DECODE, "--json '" + latin1 + "'");
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("{\"file\":\"" + file("liga\xef\xbf\xbd\xef\xbf\xbdo.wav") + "\","), std::string::npos)
        << json.out;
}

TEST_F(ToolsEndToEnd, UnknownOptionIsEchoedEscaped)
{
    for (const char* tool : {BINA_DECODE, BINA_LINESIM}) {
        const ToolRun r = run(tool, "'--x\x1b[2J\rok'");
        EXPECT_EQ(r.exitCode, 2) << tool;
        EXPECT_NE(r.err.find("opção desconhecida --x\\x1b[2J\\rok\n"), std::string::npos) << r.err;
    }
}

}  // namespace
