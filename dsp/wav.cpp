#include "wav.h"

#include "callerid_types.h"
#include "resampler.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace bina::dsp {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Interleaved samples read from the file at a time.
constexpr std::size_t kReadChunkSamples = 65536;

}  // namespace

WavReadResult readWav(const std::string& path)
{
    WavReadResult result;
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        result.error = path + ": " + sf_strerror(nullptr);
        return result;
    }
    if (info.channels < 1 || (info.samplerate != kSampleRate && !Resampler::canConvert(info.samplerate))) {
        result.error = path + ": sample rate " + std::to_string(info.samplerate) + " Hz with "
                       + std::to_string(info.channels) + " channels cannot be converted to "
                       + std::to_string(kSampleRate) + " Hz mono";
        return result;
    }
    // Read in pieces: the header's frame count is not trusted, and only the first channel is kept.
    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t chunkFrames = std::max<std::size_t>(1, kReadChunkSamples / channels);
    std::vector<std::int16_t> interleaved(chunkFrames * channels);
    std::optional<Resampler> resampler;
    if (info.samplerate != kSampleRate)
        resampler.emplace(info.samplerate);
    std::vector<float> mono;
    for (;;) {
        const sf_count_t got = sf_readf_short(file.get(), interleaved.data(), static_cast<sf_count_t>(chunkFrames));
        if (got < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR) {
            result.samples.clear();
            result.error = path + ": " + sf_strerror(file.get());
            return result;
        }
        const auto frames = static_cast<std::size_t>(got);
        if (!resampler) {
            for (std::size_t f = 0; f < frames; ++f)
                result.samples.push_back(interleaved[f * channels]);
        } else {
            mono.resize(frames);
            for (std::size_t f = 0; f < frames; ++f)
                mono[f] = static_cast<float>(interleaved[f * channels]) / 32768.0f;
            if (!resampler->convert(mono, frames == 0, result.samples, result.error)) {
                result.samples.clear();
                result.error = path + ": " + result.error;
                return result;
            }
        }
        if (frames == 0)
            break;
    }
    result.ok = true;
    return result;
}

bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples, std::string* error)
{
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        if (error)
            *error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    const auto frames = static_cast<sf_count_t>(samples.size());
    if (sf_writef_short(file.get(), samples.data(), frames) != frames) {
        if (error)
            *error = path + ": " + sf_strerror(file.get());
        return false;
    }
    // sf_close flushes the header; a failure there is a failed write too.
    if (sf_close(file.release()) != 0) {
        if (error)
            *error = path + ": could not finish writing the file";
        return false;
    }
    return true;
}

}  // namespace bina::dsp
