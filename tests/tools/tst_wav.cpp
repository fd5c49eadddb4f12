#include "temp_dir.h"

#include "dsp/wav.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

namespace {

using bina::dsp::readWav;
using bina::dsp::writeWav;

class WavTest : public bina::test::TempDirTest {
protected:
    // A WAV file in a shape readWav must refuse.
    void writeOther(const std::string& file, int rate, int channels) const
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<short> frames(static_cast<std::size_t>(rate / 10 * channels), 1000);
        sf_writef_short(f, frames.data(), rate / 10);
        sf_close(f);
    }
};

TEST_F(WavTest, RoundTripKeepsEverySample)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 12345; ++i)
        samples.push_back(static_cast<std::int16_t>((i * 7919) % 65536 - 32768));
    samples.push_back(32767);
    samples.push_back(-32768);
    std::string error;
    ASSERT_TRUE(writeWav(path("a.wav"), samples, &error)) << error;

    const auto read = readWav(path("a.wav"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.samples, samples);
}

TEST_F(WavTest, WritesEightKilohertzMonoSixteenBit)
{
    ASSERT_TRUE(writeWav(path("a.wav"), std::vector<std::int16_t>(800, 5)));
    SF_INFO info{};
    SNDFILE* f = sf_open(path("a.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 800);
}

TEST_F(WavTest, WriteToMissingFolderFailsWithReason)
{
    std::string error;
    EXPECT_FALSE(writeWav(path("no/such/dir/a.wav"), {1, 2, 3}, &error));
    EXPECT_NE(error.find("a.wav"), std::string::npos) << error;
}

struct BadFile {
    const char* name;
    const char* expectedInError;
};

class WavRefusal : public WavTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(WavRefusal, SaysWhyAndReturnsNoSamples)
{
    const std::string file = path(GetParam().name);
    const std::string which = GetParam().name;
    if (which == "text.wav")
        std::ofstream(file) << "this is not a sound file\n";
    else if (which == "wide.wav")
        writeOther(file, 16000, 1);
    else if (which == "stereo.wav")
        writeOther(file, 8000, 2);

    const auto read = readWav(file);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.samples.empty());
    EXPECT_NE(read.error.find(file), std::string::npos) << read.error;
    EXPECT_NE(read.error.find(GetParam().expectedInError), std::string::npos) << read.error;
}

INSTANTIATE_TEST_SUITE_P(Files, WavRefusal,
                         ::testing::Values(BadFile{"missing.wav", "No such file"},
                                           BadFile{"text.wav", "recogni"},  // libsndfile: "not recognised"
                                           BadFile{"wide.wav", "16000 Hz"},
                                           BadFile{"stereo.wav", "2 channels"}),
                         [](const auto& info) { return std::string(info.param.name).substr(0, std::string(info.param.name).find('.')); });

}  // namespace
