#include "wav.h"

#include "audio_file_reader.h"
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
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, result.error);
    if (!reader)
        return result;
    constexpr std::size_t kPiece = 4096;
    for (std::size_t got = kPiece; got == kPiece;) {
        result.samples.resize(result.samples.size() + kPiece);
        got = reader->read(result.samples.data() + result.samples.size() - kPiece, kPiece);
        result.samples.resize(result.samples.size() - kPiece + got);
    }
    if (!reader->error().empty()) {
        result.samples.clear();
        result.error = reader->error();
        return result;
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
            *error = path + ": não foi possível terminar de gravar o arquivo";
        return false;
    }
    return true;
}

}  // namespace bina::dsp
