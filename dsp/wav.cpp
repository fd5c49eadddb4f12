#include "wav.h"

#include "callerid_types.h"

#include <sndfile.h>

#include <memory>

namespace bina::dsp {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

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
    // Rate and channel conversion are not done yet: say so rather than decode garbage.
    if (info.samplerate != kSampleRate) {
        result.error = path + ": sample rate is " + std::to_string(info.samplerate) + " Hz; only "
                       + std::to_string(kSampleRate) + " Hz is supported";
        return result;
    }
    if (info.channels != 1) {
        result.error = path + ": has " + std::to_string(info.channels)
                       + " channels; only mono is supported";
        return result;
    }
    result.samples.resize(static_cast<std::size_t>(info.frames));
    const sf_count_t got = sf_readf_short(file.get(), result.samples.data(), info.frames);
    if (got < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR) {
        result.samples.clear();
        result.error = path + ": " + sf_strerror(file.get());
        return result;
    }
    result.samples.resize(static_cast<std::size_t>(got));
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
