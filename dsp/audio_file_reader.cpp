#include "audio_file_reader.h"

#include "callerid_types.h"
#include "resampler.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace bina::dsp {

namespace {

// Interleaved samples taken from the file at a time: small enough to keep memory flat, large
// enough that reading costs little next to decoding.
constexpr std::size_t kReadChunkSamples = 16384;

std::int16_t toShort(float value)
{
    // Float files may hold anything, NaN included; a 16-bit file's samples come back exactly.
    if (!std::isfinite(value))
        return 0;
    const float scaled = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(std::lrintf(scaled));
}

// Integer samples of 16 bits or fewer come as shorts exactly as their float reading scaled by
// 32768 would give them, and several times faster.
bool fitsShorts(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

// libsndfile shortens what a header announces to what the file holds and notes it in its log
// as "SIZE (should be SMALLER)": that is a file cut off, or one still being written.
bool headerAnnouncesMore(SNDFILE* file)
{
    std::vector<char> log(8192);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string text(log.data());
    static const std::string kMarker = "(should be ";
    for (std::size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + 1)) {
        const std::size_t lineStart = text.rfind('\n', at) + 1;
        const std::size_t colon = text.find(':', lineStart);
        if (colon == std::string::npos || colon > at)
            continue;
        const long long announced = std::atoll(text.c_str() + colon + 1);
        const long long present = std::atoll(text.c_str() + at + kMarker.size());
        if (announced > present)
            return true;
    }
    return false;
}

// Where the samples of a WAV start when its writer has not yet put their length in the header
// (libsndfile, among others, leaves the data chunk's size at 0 until it closes the file), and
// some are already there; nullopt for any other file.
std::optional<sf_count_t> unfinishedWavData(const std::string& path, const SF_INFO& info)
{
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || info.frames != 0 || !info.seekable)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The chunks before the audio are few (fmt, fact, LIST...).
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), sizeof head))
            return std::nullopt;
        const std::uint32_t size = head[4] | (head[5] << 8) | (head[6] << 16) | (std::uint32_t{head[7]} << 24);
        if (std::memcmp(head, "data", 4) == 0) {
            const std::streamoff start = in.tellg();
            in.seekg(0, std::ios::end);
            if (size != 0 || in.tellg() <= start)
                return std::nullopt;
            return static_cast<sf_count_t>(start);
        }
        in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
    return std::nullopt;
}

// What sox writes as a WAV's data length when it cannot seek back to put the real one (a pipe).
constexpr sf_count_t kPlaceholderDataBytes = 0x7FFFF000;

// Bytes of one frame of the formats a WAV holds uncompressed; 0 for any other.
int frameBytes(const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return info.channels;
    case SF_FORMAT_PCM_16:
        return 2 * info.channels;
    case SF_FORMAT_PCM_24:
        return 3 * info.channels;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4 * info.channels;
    case SF_FORMAT_DOUBLE:
        return 8 * info.channels;
    default:
        return 0;
    }
}

// A WAV on a pipe whose header carries sox's placeholder: its audio goes on past that length.
bool placeholderLength(const SF_INFO& info)
{
    const int bytes = frameBytes(info);
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && !info.seekable && bytes > 0 &&
           info.frames == kPlaceholderDataBytes / bytes;
}

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The part of a file from `start` on, as libsndfile's virtual I/O sees a whole file (its length
// is what was there when it was opened).
struct OffsetFile {
    std::unique_ptr<std::FILE, FileCloser> file;
    sf_count_t start = 0;
    sf_count_t length = 0;

    static SF_VIRTUAL_IO io()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* user) { return static_cast<OffsetFile*>(user)->length; };
        io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
            auto* self = static_cast<OffsetFile*>(user);
            const sf_count_t base = whence == SEEK_SET   ? 0
                                    : whence == SEEK_END ? self->length
                                                         : ftello(self->file.get()) - self->start;
            const sf_count_t to = std::clamp<sf_count_t>(base + offset, 0, self->length);
            return fseeko(self->file.get(), self->start + to, SEEK_SET) == 0 ? to : -1;
        };
        io.read = [](void* ptr, sf_count_t count, void* user) -> sf_count_t {
            auto* self = static_cast<OffsetFile*>(user);
            const sf_count_t left = self->length - (ftello(self->file.get()) - self->start);
            return static_cast<sf_count_t>(
                std::fread(ptr, 1, static_cast<std::size_t>(std::clamp<sf_count_t>(count, 0, left)), self->file.get()));
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* user) {
            auto* self = static_cast<OffsetFile*>(user);
            return ftello(self->file.get()) - self->start;
        };
        return io;
    }
};

// The rest of a pipe, from where libsndfile stopped reading it, as libsndfile's virtual I/O sees
// a file of unknown length that can only be read on.
struct PipeRest {
    int fd = -1;  // libsndfile's, closed by it
    sf_count_t position = 0;

    static SF_VIRTUAL_IO io()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void*) -> sf_count_t { return SF_COUNT_MAX / 2; };
        io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
            auto* self = static_cast<PipeRest*>(user);
            const sf_count_t to = whence == SEEK_CUR ? self->position + offset : offset;
            return whence != SEEK_END && to == self->position ? to : -1;
        };
        io.read = [](void* ptr, sf_count_t count, void* user) -> sf_count_t {
            auto* self = static_cast<PipeRest*>(user);
            sf_count_t done = 0;
            while (done < count) {
                const ssize_t got = ::read(self->fd, static_cast<char*>(ptr) + done, static_cast<std::size_t>(count - done));
                if (got <= 0)
                    break;
                done += got;
            }
            self->position += done;
            return done;
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* user) { return static_cast<PipeRest*>(user)->position; };
        return io;
    }
};

// Opens by a descriptor of our own where that can be done, so the rest of a pipe can be read
// past what libsndfile takes for its end; libsndfile's own open says why another cannot.
SNDFILE* openFile(const std::string& path, SF_INFO& info, int& fd)
{
    fd = path == "-" ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return sf_open(path.c_str(), SFM_READ, &info);
    if (SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE))
        return file;
    info = SF_INFO{};
    fd = -1;
    return sf_open(path.c_str(), SFM_READ, &info);
}

}  // namespace

struct AudioFileReader::State {
    std::string path;
    std::unique_ptr<OffsetFile> rawData;  // the samples of an unfinished WAV; outlives `file`
    int fd = -1;                          // `file`'s descriptor, when it was opened by one
    bool placeholder = false;             // a pipe whose header carries sox's placeholder length
    std::unique_ptr<PipeRest> pipeRest;   // past it
    std::unique_ptr<SNDFILE, SndfileCloser> pipeHead;  // the WAV up to there: owns fd; outlives `file`
    std::unique_ptr<SNDFILE, SndfileCloser> file;
    SF_INFO info{};
    std::unique_ptr<Resampler> resampler;  // null at 8 kHz
    std::vector<float> interleaved;
    std::vector<std::int16_t> shorts;  // instead, for 8 kHz samples of 16 bits or fewer
    std::vector<float> mono;
    std::vector<std::int16_t> ready;  // converted, not yet handed out
    std::size_t readyAt = 0;
    bool inputDone = false;
    std::int64_t framesRead = 0;
    std::int64_t delivered = 0;
    bool headerShort = false;
    bool failed = false;
    std::string error;
};

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, std::string& error)
{
    auto state = std::make_unique<State>();
    state->path = path;
    state->file.reset(openFile(path, state->info, state->fd));
    if (!state->file) {
        error = path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    if (const std::optional<sf_count_t> start = unfinishedWavData(path, state->info)) {
        // What follows the data chunk's header, read as raw samples of the header's format.
        auto samples = std::make_unique<OffsetFile>();
        samples->file.reset(std::fopen(path.c_str(), "rb"));
        SF_INFO raw{};
        raw.samplerate = state->info.samplerate;
        raw.channels = state->info.channels;
        raw.format = SF_FORMAT_RAW | (state->info.format & (SF_FORMAT_SUBMASK | SF_FORMAT_ENDMASK));
        if (samples->file && fseeko(samples->file.get(), 0, SEEK_END) == 0) {
            samples->start = *start;
            samples->length = ftello(samples->file.get()) - *start;
            fseeko(samples->file.get(), *start, SEEK_SET);
            SF_VIRTUAL_IO io = OffsetFile::io();
            if (SNDFILE* opened = sf_open_virtual(&io, SFM_READ, &raw, samples.get())) {
                state->file.reset(opened);
                state->info = raw;
                state->rawData = std::move(samples);
            }
        }
    }
    const SF_INFO& info = state->info;
    if (info.channels < 1 || (info.samplerate != kSampleRate && !Resampler::canConvert(info.samplerate))) {
        error = path + ": taxa de " + std::to_string(info.samplerate) + " Hz com " + std::to_string(info.channels) +
                " canais não pode ser convertida para " + std::to_string(kSampleRate) + " Hz mono";
        return nullptr;
    }
    state->headerShort = state->rawData || headerAnnouncesMore(state->file.get());
    state->placeholder = state->fd >= 0 && placeholderLength(info);
    const auto channels = static_cast<std::size_t>(info.channels);
    const std::size_t chunk = std::max<std::size_t>(1, kReadChunkSamples / channels) * channels;
    if (info.samplerate == kSampleRate && fitsShorts(info.format))
        state->shorts.resize(chunk);
    else
        state->interleaved.resize(chunk);
    if (info.samplerate != kSampleRate)
        state->resampler = std::make_unique<Resampler>(info.samplerate);
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(state)));
}

AudioFileReader::AudioFileReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::refill()
{
    State& s = *state_;
    s.ready.clear();
    s.readyAt = 0;
    if (s.inputDone || s.failed)
        return false;
    const auto channels = static_cast<std::size_t>(s.info.channels);
    auto frames = static_cast<sf_count_t>(std::max(s.interleaved.size(), s.shorts.size()) / channels);
    if (s.placeholder && !s.pipeHead) {
        // libsndfile reads a pipe in the pieces asked for: asked no further than the placeholder
        // length, it leaves the rest of the pipe where it was, read on from there.
        if (s.framesRead >= s.info.frames)
            readPastPlaceholder();
        else
            frames = std::min(frames, s.info.frames - s.framesRead);
    }
    const sf_count_t got = s.shorts.empty() ? sf_readf_float(s.file.get(), s.interleaved.data(), frames)
                                            : sf_readf_short(s.file.get(), s.shorts.data(), frames);
    if (got < 0 || sf_error(s.file.get()) != SF_ERR_NO_ERROR) {
        s.failed = true;
        s.error = s.path + ": " + sf_strerror(s.file.get());
        return false;
    }
    const auto count = static_cast<std::size_t>(got);
    s.framesRead += got;
    s.inputDone = count == 0;
    if (!s.resampler) {
        s.ready.resize(count);
        if (!s.shorts.empty()) {
            for (std::size_t f = 0; f < count; ++f)
                s.ready[f] = s.shorts[f * channels];
        } else {
            for (std::size_t f = 0; f < count; ++f)
                s.ready[f] = toShort(s.interleaved[f * channels]);
        }
        return count > 0;
    }
    s.mono.resize(count);
    for (std::size_t f = 0; f < count; ++f) {
        const float v = s.interleaved[f * channels];
        s.mono[f] = std::isfinite(v) ? v : 0.0f;
    }
    // The converter holds back its filter's delay; an empty read is the end and flushes it.
    std::string problem;
    if (!s.resampler->convert(s.mono, s.inputDone, s.ready, problem)) {
        s.failed = true;
        s.error = s.path + ": " + problem;
        return false;
    }
    return true;
}

void AudioFileReader::readPastPlaceholder()
{
    State& s = *state_;
    auto rest = std::make_unique<PipeRest>();
    rest->fd = s.fd;
    SF_INFO raw{};
    raw.samplerate = s.info.samplerate;
    raw.channels = s.info.channels;
    raw.format = SF_FORMAT_RAW | (s.info.format & (SF_FORMAT_SUBMASK | SF_FORMAT_ENDMASK));
    SF_VIRTUAL_IO io = PipeRest::io();
    SNDFILE* opened = sf_open_virtual(&io, SFM_READ, &raw, rest.get());
    if (!opened) {
        s.placeholder = false;  // what the header said is all there is
        return;
    }
    s.pipeRest = std::move(rest);
    s.pipeHead = std::move(s.file);
    s.file.reset(opened);
}

std::size_t AudioFileReader::read(std::int16_t* out, std::size_t count)
{
    State& s = *state_;
    std::size_t written = 0;
    while (written < count) {
        if (s.readyAt == s.ready.size()) {
            if (!refill() && s.ready.empty())
                break;
            continue;
        }
        const std::size_t take = std::min(count - written, s.ready.size() - s.readyAt);
        std::copy_n(s.ready.begin() + static_cast<std::ptrdiff_t>(s.readyAt), take, out + written);
        s.readyAt += take;
        written += take;
    }
    s.delivered += static_cast<std::int64_t>(written);
    return written;
}

bool AudioFileReader::rewind()
{
    State& s = *state_;
    if (!s.info.seekable || sf_seek(s.file.get(), 0, SEEK_SET) != 0)
        return false;
    if (s.resampler)
        s.resampler = std::make_unique<Resampler>(s.info.samplerate);
    s.ready.clear();
    s.readyAt = 0;
    s.inputDone = false;
    s.failed = false;
    s.error.clear();
    s.framesRead = 0;
    s.delivered = 0;
    return true;
}

std::optional<std::int64_t> AudioFileReader::announcedSamples() const
{
    const SF_INFO& info = state_->info;
    if (!info.seekable || info.frames < 0 || info.frames == SF_COUNT_MAX)
        return std::nullopt;
    return info.frames * kSampleRate / info.samplerate;
}

std::int64_t AudioFileReader::delivered() const
{
    return state_->delivered;
}

bool AudioFileReader::endsEarly() const
{
    const State& s = *state_;
    // Compressed files announce their length in the header too; fewer frames decoded is a cut.
    const bool shortOfFrames = s.inputDone && s.info.seekable && s.framesRead < s.info.frames;
    return s.headerShort || shortOfFrames || (s.failed && s.framesRead > 0);
}

const std::string& AudioFileReader::error() const
{
    return state_->error;
}

}  // namespace bina::dsp
