#include "component/softboard/shared_recording.h"
#include "component/softboard/source_factory.h"
#include "component/softboard/wav_source.h"

#include "dsp/audio_file_reader.h"
#include "dsp/callerid_types.h"
#include "dsp/wav.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <numeric>

namespace bina::softboard {
namespace {

std::vector<std::int16_t> rampSamples(int n)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(n));
    std::iota(samples.begin(), samples.end(), std::int16_t{1});
    return samples;
}

std::unique_ptr<RecordingReader> ramp(int n)
{
    return std::make_unique<SharedRecordingReader>(std::make_shared<SharedRecording>(rampSamples(n)));
}

// Pulls blocks until the source ends (or maxBlocks) and returns everything it gave.
std::vector<std::int16_t> drain(AudioSource& source, std::size_t blockSize, int maxBlocks)
{
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(blockSize);
    for (int i = 0; i < maxBlocks; ++i) {
        const std::size_t got = source.read(block);
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < blockSize)
            break;
    }
    return all;
}

TEST(WavSource, OncePlaysTheRecordingThenSilenceThenEnds)
{
    WavSource source(ramp(250), false);
    const auto all = drain(source, 160, 1000);
    const auto tail = static_cast<std::size_t>(dsp::msToSamples(WavSource::kTailMs));
    ASSERT_EQ(all.size(), 250 + tail);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(all[i], i + 1);
    for (std::size_t i = 250; i < all.size(); ++i)
        ASSERT_EQ(all[i], 0);
    std::vector<std::int16_t> block(160);
    EXPECT_EQ(source.read(block), 0u);
}

TEST(WavSource, LoopStartsAgainWithoutAGap)
{
    WavSource source(ramp(7), true);
    const auto all = drain(source, 5, 6);
    ASSERT_EQ(all.size(), 30u);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<std::int16_t>(i % 7 + 1)) << i;
}

TEST(WavSource, LoopOverNothingEnds)
{
    WavSource source(ramp(0), true);
    const auto all = drain(source, 160, 1000);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(dsp::msToSamples(WavSource::kTailMs)));
}

class RecordingFiles : public ::testing::Test {
protected:
    std::string write(const QString& name, const std::vector<std::int16_t>& samples)
    {
        const std::string path = QFile::encodeName(dir_.filePath(name)).toStdString();
        EXPECT_TRUE(dsp::writeWav(path, samples));
        return path;
    }
    static std::unique_ptr<dsp::AudioFileReader> open(const std::string& path)
    {
        std::string error;
        auto file = dsp::AudioFileReader::open(path, error);
        EXPECT_TRUE(file) << error;
        return file;
    }
    QTemporaryDir dir_;
};

// Streamed by the port or decoded once for several, a looped recording plays the file's samples
// over and over, whatever the block size.
TEST_F(RecordingFiles, StreamedAndSharedLoopsPlayTheFile)
{
    const auto samples = rampSamples(12345);
    const std::string path = write(QStringLiteral("ramp.wav"), samples);
    auto shared = std::make_shared<SharedRecording>(open(path), samples.size() + 8000);
    std::vector<std::unique_ptr<WavSource>> sources;
    sources.push_back(std::make_unique<WavSource>(std::make_unique<StreamedRecording>(open(path)), true));
    sources.push_back(std::make_unique<WavSource>(std::make_unique<SharedRecordingReader>(shared), true));
    sources.push_back(std::make_unique<WavSource>(std::make_unique<SharedRecordingReader>(shared), true));
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const std::size_t block = 160 + 333 * s;
        const auto all = drain(*sources[s], block, static_cast<int>(3 * samples.size() / block));
        ASSERT_GE(all.size(), 2 * samples.size()) << s;
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(all[i], samples[i % samples.size()]) << "source " << s << " sample " << i;
    }
}

// A file whose header understates its audio keeps a shared recording to the limit.
TEST_F(RecordingFiles, SharedRecordingKeepsToItsLimit)
{
    const auto samples = rampSamples(20000);
    SharedRecordingReader reader(
        std::make_shared<SharedRecording>(open(write(QStringLiteral("r.wav"), samples)), 9000));
    std::vector<std::int16_t> out(30000);
    ASSERT_EQ(reader.read(out.data(), out.size()), 9000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 9000, samples.begin()));
}

// A day-long recording (sparse: silence that takes no disk) is only opened at start; the port
// streams it from its first sample, and two ports on it read their own copies.
TEST_F(RecordingFiles, DayLongRecordingIsOpenedNotRead)
{
    const QString path = dir_.filePath(QStringLiteral("day.wav"));
    write(QStringLiteral("day.wav"), rampSamples(8000));
    constexpr qint64 kDayBytes = qint64{24} * 3600 * 8000 * 2;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(44 + kDayBytes));
        const auto putLength = [&](qint64 at, quint32 value) {
            file.seek(at);
            const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
            file.write(bytes, 4);
        };
        putLength(4, static_cast<quint32>(36 + kDayBytes));
        putLength(40, static_cast<quint32>(kDayBytes));
    }
    BoardConfig config;
    config.ports.resize(2);
    for (PortSourceConfig& port : config.ports) {
        port.kind = PortSourceConfig::Kind::Wav;
        port.wavFile = QFile::encodeName(path);
    }
    OpenedSources opened = openSources(config);
    ASSERT_EQ(opened.code, 0) << opened.message.toStdString();
    ASSERT_EQ(opened.sources.size(), 2u);
    std::vector<std::int16_t> block(8000);
    ASSERT_EQ(opened.sources[0]->read(block), block.size());
    EXPECT_EQ(block, rampSamples(8000));
    for (int second = 0; second < 3; ++second)
        ASSERT_EQ(opened.sources[0]->read(block), block.size());
    EXPECT_EQ(block, std::vector<std::int16_t>(8000, 0));
    ASSERT_EQ(opened.sources[1]->read(block), block.size());
    EXPECT_EQ(block, rampSamples(8000));
}

// A port plays a float, double, 24-bit or FLAC copy of a recording as the 16-bit one: the same
// samples, not the silence libsndfile gives when float data is read as integers unscaled.
TEST_F(RecordingFiles, PortsPlayEverySampleFormatLikeItsSixteenBitCopy)
{
    std::vector<std::int16_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((static_cast<int>(i) * 7919) % 60000 - 30000);
    const struct {
        const char* name;
        int format;
    } copies[] = {{"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                  {"f64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
                  {"p24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                  {"copy.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}};
    BoardConfig config;
    for (const auto& copy : copies) {
        const QString path = dir_.filePath(QString::fromLatin1(copy.name));
        SF_INFO info{};
        info.samplerate = dsp::kSampleRate;
        info.channels = 1;
        info.format = copy.format;
        SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << copy.name;
        // Written exactly: floats scaled as libsndfile reads them, integers at full scale.
        const auto frames = static_cast<sf_count_t>(samples.size());
        const int sub = copy.format & SF_FORMAT_SUBMASK;
        if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
            std::vector<float> floats(samples.begin(), samples.end());
            for (float& v : floats)
                v /= 32768.0f;
            ASSERT_EQ(sf_writef_float(f, floats.data(), frames), frames);
        } else {
            std::vector<int> ints(samples.begin(), samples.end());
            for (int& v : ints)
                v *= 65536;
            ASSERT_EQ(sf_writef_int(f, ints.data(), frames), frames);
        }
        sf_close(f);
        PortSourceConfig port;
        port.kind = PortSourceConfig::Kind::Wav;
        port.wavFile = QFile::encodeName(path);
        config.ports.push_back(port);
    }
    OpenedSources opened = openSources(config);
    ASSERT_EQ(opened.code, 0) << opened.message.toStdString();
    for (std::size_t p = 0; p < opened.sources.size(); ++p) {
        std::vector<std::int16_t> block(samples.size());
        ASSERT_EQ(opened.sources[p]->read(block), block.size());
        EXPECT_EQ(block, samples) << copies[p].name;
    }
}

}  // namespace
}  // namespace bina::softboard
