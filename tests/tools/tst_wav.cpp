#include "signal_measure.h"
#include "temp_dir.h"

#include "dsp/audio_file_reader.h"
#include "dsp/linesim.h"
#include "dsp/port_receiver.h"
#include "dsp/resampler.h"
#include "dsp/wav.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <thread>

namespace {

using bina::dsp::readWav;
using bina::dsp::writeWav;

class WavTest : public bina::test::TempDirTest {
protected:
    // One second at `rate` Hz: channel 0 carries kLineHz plus kAboveBandHz (above what 8 kHz can
    // hold, so it must be filtered out, not folded in), every other channel kOtherHz.
    void writeOther(const std::string& file, int rate, int channels, sf_count_t frames = -1) const
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        if (frames < 0)
            frames = rate;
        std::vector<short> samples(static_cast<std::size_t>(frames * channels));
        for (sf_count_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const bool aboveBandFits = rate > 2 * kAboveBandHz;
            samples[i * channels] = static_cast<short>(
                kAmplitude * std::sin(2 * std::numbers::pi * kLineHz * t) +
                (aboveBandFits ? kAmplitude * std::sin(2 * std::numbers::pi * kAboveBandHz * t) : 0.0));
            for (int c = 1; c < channels; ++c)
                samples[i * channels + c] =
                    static_cast<short>(kAmplitude * std::sin(2 * std::numbers::pi * kOtherHz * t));
        }
        sf_writef_short(f, samples.data(), frames);
        sf_close(f);
    }

    static constexpr double kAmplitude = 8000.0;
    static constexpr double kLineHz = 1000.0;
    static constexpr double kOtherHz = 2500.0;
    static constexpr double kAboveBandHz = 5000.0;
    static constexpr double kFoldedHz = 8000.0 - kAboveBandHz;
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
    else if (which == "slow.wav")
        writeOther(file, 10, 1);

    const auto read = readWav(file);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.samples.empty());
    EXPECT_NE(read.error.find(file), std::string::npos) << read.error;
    EXPECT_NE(read.error.find(GetParam().expectedInError), std::string::npos) << read.error;
}

INSTANTIATE_TEST_SUITE_P(Files, WavRefusal,
                         ::testing::Values(BadFile{"missing.wav", "No such file"},
                                           BadFile{"text.wav", "recogni"},  // libsndfile: "not recognised"
                                           BadFile{"slow.wav", "10 Hz"}),   // beyond libsamplerate's ratio
                         [](const auto& info) {
                             return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
                         });

struct OtherShape {
    const char* label;
    int rate;
    int channels;
};

class WavConversion : public WavTest, public ::testing::WithParamInterface<OtherShape> {};

TEST_P(WavConversion, BecomesEightKilohertzOfTheFirstChannel)
{
    const OtherShape& c = GetParam();
    const std::string file = path("other.wav");
    writeOther(file, c.rate, c.channels);

    const auto read = readWav(file);
    ASSERT_TRUE(read.ok) << read.error;
    // One second in, one second out (give or take the filter's edge).
    EXPECT_NEAR(static_cast<double>(read.samples.size()), 8000.0, 8.0);
    ASSERT_GE(read.samples.size(), 7000u);
    const std::size_t begin = 1000, end = 7000;
    EXPECT_NEAR(bina::test::toneAmplitude(read.samples, begin, end, kLineHz), kAmplitude, kAmplitude * 0.03);
    // The other channels are not mixed in, and what lay above 4 kHz does not fold down.
    EXPECT_LT(bina::test::toneAmplitude(read.samples, begin, end, kOtherHz), kAmplitude / 100);
    EXPECT_LT(bina::test::toneAmplitude(read.samples, begin, end, kFoldedHz), kAmplitude / 100);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WavConversion,
                         ::testing::Values(OtherShape{"Stereo48k", 48000, 2}, OtherShape{"Stereo44k1", 44100, 2},
                                           OtherShape{"Mono16k", 16000, 1}, OtherShape{"Stereo8k", 8000, 2},
                                           OtherShape{"SixChannels11k", 11025, 6}, OtherShape{"Mono6k", 6000, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WavTest, LongRecordingIsConvertedWhole)
{
    // Longer than one read of the file, so the resampler is fed across pieces.
    writeOther(path("long.wav"), 44100, 2, 44100 * 5);
    const auto read = readWav(path("long.wav"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_NEAR(static_cast<double>(read.samples.size()), 40000.0, 8.0);
    for (std::size_t at : {4000u, 20000u, 36000u})
        EXPECT_NEAR(bina::test::toneAmplitude(read.samples, at - 2000, at + 2000, kLineHz), kAmplitude,
                    kAmplitude * 0.03)
            << at;
}

// Read in pieces of any size, the stream is the same: at 8 kHz the file's own samples, at other
// rates what the converter gives for the whole first channel at once. A rewind starts it over.
TEST_F(WavTest, PiecesOfAnySizeGiveTheSameStream)
{
    for (const int rate : {8000, 44100, 48000}) {
        const std::string file = path("piece.wav");
        writeOther(file, rate, 2, rate * 3 + 77);
        std::vector<float> first;
        {
            SF_INFO info{};
            SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
            ASSERT_NE(f, nullptr);
            std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
            sf_readf_float(f, all.data(), info.frames);
            sf_close(f);
            for (std::size_t i = 0; i < all.size(); i += 2)
                first.push_back(all[i]);
        }
        std::vector<std::int16_t> whole;
        if (rate == 8000) {
            for (const float v : first)
                whole.push_back(static_cast<std::int16_t>(v * 32768.0f));  // exact: a 16-bit file
        } else {
            bina::dsp::Resampler resampler(rate);
            std::string error;
            ASSERT_TRUE(resampler.convert(first, true, whole, error)) << error;
        }

        std::string error;
        const auto reader = bina::dsp::AudioFileReader::open(file, error);
        ASSERT_TRUE(reader) << error;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::int16_t> streamed;
            std::vector<std::int16_t> piece(4099);
            for (std::size_t size = 1;; size = size * 3 % 4099 + 1) {
                const std::size_t got = reader->read(piece.data(), size);
                streamed.insert(streamed.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
                if (got < size)
                    break;
            }
            EXPECT_EQ(streamed, whole) << rate << " Hz, pass " << pass;
            EXPECT_EQ(reader->delivered(), static_cast<std::int64_t>(whole.size()));
            EXPECT_FALSE(reader->endsEarly());
            ASSERT_TRUE(reader->rewind());
        }
        ASSERT_TRUE(reader->announcedSamples());
        EXPECT_NEAR(static_cast<double>(*reader->announcedSamples()), static_cast<double>(whole.size()), 2.0);
    }
}

// The converter keeps the telephone band as it is and lets nothing from above 4 kHz fold into it:
// at rates that are whole multiples of 8 kHz (our decimator) and at others (libsamplerate).
TEST(Resampler, KeepsTheTelephoneBandAndFoldsNothingIntoIt)
{
    struct Tone {
        double hz;
        double gainDb;     // expected, within 0.2 dB; or, below -60, at most this
        double landsAtHz;  // where it would show at 8 kHz
    };
    const std::vector<Tone> tones{{300, 0, 300},       {1200, 0, 1200},       {2200, 0, 2200},
                                  {3300, 0, 3300},     {4800, -65, 3200},     {6000, -65, 2000},
                                  {7000, -65, 1000},   {9000, -65, 1000},     {15000, -65, 1000}};
    for (const int rate : {16000, 48000, 44100}) {
        for (const Tone& t : tones) {
            // libsamplerate's fastest sinc keeps 80 % of the band, to 3.2 kHz (the tones heard end at 2.2 kHz).
            if (t.hz >= rate / 2.0 || (rate % 8000 != 0 && t.hz > 3200 && t.hz < 4000))
                continue;
            std::vector<float> in(static_cast<std::size_t>(rate));
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * t.hz * static_cast<double>(i) / rate));
            bina::dsp::Resampler resampler(rate);
            std::vector<std::int16_t> out;
            std::string error;
            ASSERT_TRUE(resampler.convert(in, true, out, error)) << error;
            ASSERT_NEAR(static_cast<double>(out.size()), 8000.0, 2.0) << rate;
            const double amplitude = bina::test::toneAmplitude(out, 1000, 7000, t.landsAtHz);
            const double db = 20 * std::log10(amplitude / (0.5 * 32768));
            if (t.gainDb > -60)
                EXPECT_NEAR(db, t.gainDb, 0.2) << rate << " Hz, tone " << t.hz;
            else
                EXPECT_LT(db, t.gainDb) << rate << " Hz, tone " << t.hz;
        }
    }
}

// Output sample j lies on input sample j * ratio: an onset in the input is at the same time after.
TEST(Resampler, KeepsTheTiming)
{
    for (const int rate : {48000, 16000}) {
        std::vector<float> in(static_cast<std::size_t>(rate), 0.0f);
        for (std::size_t i = in.size() / 2; i < in.size(); ++i)
            in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
        bina::dsp::Resampler resampler(rate);
        std::vector<std::int16_t> out;
        std::string error;
        ASSERT_TRUE(resampler.convert(in, true, out, error)) << error;
        std::size_t first = 0;
        while (first < out.size() && std::abs(out[first]) < 1000)
            ++first;
        EXPECT_NEAR(static_cast<double>(first), 4000.0, 3.0) << rate;
    }
}

// sox writes 0x7FFFF000 as a WAV's data length when its output is a pipe; what it sends goes on
// past that. Here 1,024 channels, so those 2 GiB are only 131 s of 8 kHz audio, then a call
// after them: read to the end of the pipe, the call decoded where it lies.
TEST_F(WavTest, PipeLongerThanItsHeaderSaysIsReadToItsEnd)
{
    constexpr int kChannels = 1024;
    constexpr std::uint32_t kPlaceholder = 0x7FFFF000;
    constexpr std::int64_t kHeaderFrames = kPlaceholder / (2 * kChannels);
    const std::string fifo = path("sox.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bina::dsp::CallSpec spec;
    spec.number = "1133224455";
    const std::vector<std::int16_t> call = bina::dsp::synthesizeCall(spec);

    std::thread writer([&] {
        std::FILE* out = std::fopen(fifo.c_str(), "wb");
        if (!out)
            return;
        const auto le = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), out);
        };
        std::fputs("RIFF", out);
        le(kPlaceholder + 36, 4);
        std::fputs("WAVEfmt ", out);
        le(16, 4), le(1, 2), le(kChannels, 2), le(8000, 4), le(8000 * 2 * kChannels, 4), le(2 * kChannels, 2), le(16, 2);
        std::fputs("data", out);
        le(kPlaceholder, 4);
        const std::vector<char> zeros(std::size_t{1} << 20, 0);
        for (std::uint64_t left = kPlaceholder; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
            if (std::fwrite(zeros.data(), 1, n, out) != n)
                break;
            left -= n;
        }
        std::vector<std::int16_t> frame(kChannels, 0);
        for (const std::int16_t sample : call) {
            frame[0] = sample;  // little-endian here, as WAV
            if (std::fwrite(frame.data(), sizeof(std::int16_t), frame.size(), out) != frame.size())
                break;
        }
        std::fclose(out);
    });

    std::string error;
    auto reader = bina::dsp::AudioFileReader::open(fifo, error);
    std::vector<bina::dsp::PortEvent> events;
    std::int64_t delivered = 0;
    if (reader) {
        bina::dsp::PortReceiver receiver({}, [&](const bina::dsp::PortEvent& e) { events.push_back(e); });
        std::vector<std::int16_t> piece(8192);
        while (const std::size_t got = reader->read(piece.data(), piece.size()))
            receiver.process(piece.data(), got);
        delivered = reader->delivered();
    }
    // A reader that stopped early closes the pipe: the writer's next write fails instead of waiting.
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    reader.reset();
    writer.join();
    std::signal(SIGPIPE, oldPipe);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(delivered, kHeaderFrames + static_cast<std::int64_t>(call.size()));
    ASSERT_FALSE(events.empty());
    const auto id = std::find_if(events.begin(), events.end(),
                                 [](const auto& e) { return e.kind == bina::dsp::PortEvent::Kind::CallerId; });
    ASSERT_NE(id, events.end());
    EXPECT_EQ(id->callerId.number, "1133224455");
    EXPECT_GT(id->samplePosition, kHeaderFrames);
}

}  // namespace
