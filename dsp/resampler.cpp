#include "resampler.h"

#include "callerid_types.h"
#include "decimator.h"

#include <samplerate.h>

#include <algorithm>

namespace bina::dsp {

namespace {

constexpr long kOutputChunk = 4096;

double ratioFor(int inputRate)
{
    return static_cast<double>(kSampleRate) / inputRate;
}

}  // namespace

struct Resampler::State {
    std::unique_ptr<Decimator> decimator;  // whole multiples of 8 kHz
    SRC_STATE* src = nullptr;
    double ratio = 1.0;
    int error = 0;
    std::vector<float> output = std::vector<float>(kOutputChunk);
    std::vector<std::int16_t> shorts = std::vector<std::int16_t>(kOutputChunk);
};

bool Resampler::canConvert(int inputRate)
{
    return inputRate > 0 && src_is_valid_ratio(ratioFor(inputRate));
}

Resampler::Resampler(int inputRate) : state_(std::make_unique<State>())
{
    state_->ratio = ratioFor(inputRate);
    if (inputRate % kSampleRate == 0 && inputRate > kSampleRate) {
        state_->decimator = std::make_unique<Decimator>(inputRate / kSampleRate);
        return;
    }
    // libsamplerate's fastest sinc still keeps what lies above 4 kHz in the recording from
    // folding onto the caller-ID band; the better ones only cost more.
    state_->src = src_new(SRC_SINC_FASTEST, 1, &state_->error);
}

Resampler::~Resampler()
{
    if (state_->src)
        src_delete(state_->src);
}

bool Resampler::convert(const std::vector<float>& input, bool last, std::vector<std::int16_t>& out, std::string& error)
{
    if (state_->decimator) {
        state_->decimator->convert(input, last, out);
        return true;
    }
    if (!state_->src) {
        error = std::string("resampler: ") + src_strerror(state_->error);
        return false;
    }
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(input.size());
    data.src_ratio = state_->ratio;
    data.end_of_input = last ? 1 : 0;
    // The library takes what fits in the output each call; go on until it has used the input
    // (and, at the end, given back its tail).
    for (;;) {
        data.data_out = state_->output.data();
        data.output_frames = kOutputChunk;
        if (const int failure = src_process(state_->src, &data); failure != 0) {
            error = std::string("resampler: ") + src_strerror(failure);
            return false;
        }
        src_float_to_short_array(state_->output.data(), state_->shorts.data(),
                                 static_cast<int>(data.output_frames_gen));
        out.insert(out.end(), state_->shorts.begin(), state_->shorts.begin() + data.output_frames_gen);
        const bool stuck = data.input_frames_used == 0 && data.output_frames_gen == 0;
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        if (stuck || (data.input_frames == 0 && !last))
            return true;
    }
}

}  // namespace bina::dsp
