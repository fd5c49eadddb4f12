#include "component/softboard/wav_source.h"

#include "dsp/callerid_types.h"

#include <gtest/gtest.h>

#include <numeric>

namespace bina::softboard {
namespace {

std::shared_ptr<const std::vector<std::int16_t>> ramp(int n)
{
    auto samples = std::make_shared<std::vector<std::int16_t>>(n);
    std::iota(samples->begin(), samples->end(), std::int16_t{1});
    return samples;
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
    const std::size_t tail = std::size_t{WavSource::kTailMs} * dsp::kSampleRate / 1000;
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

}  // namespace
}  // namespace bina::softboard
