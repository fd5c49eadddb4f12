#include "decimator.h"

#include "callerid_types.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bina::dsp {
namespace {

constexpr double kPassHz = 3400;
constexpr double kStopHz = 4600;
constexpr double kStopDb = 70;

// The zeroth-order modified Bessel function, for the Kaiser window.
double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

std::int16_t toShort(float v)
{
    return static_cast<std::int16_t>(std::lrint(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
}

}  // namespace

Decimator::Decimator(int factor) : factor_(factor)
{
    const double rate = static_cast<double>(kSampleRate) * factor;
    const double transition = 2 * std::numbers::pi * (kStopHz - kPassHz) / rate;
    const double beta = 0.1102 * (kStopDb - 8.7);
    const int length = static_cast<int>(std::ceil((kStopDb - 8) / (2.285 * transition))) + 1;
    half_ = (length / 2 + factor - 1) / factor * factor;
    const double cutoff = (kPassHz + kStopHz) / 2 / rate;  // cycles per input sample
    taps_.resize(static_cast<std::size_t>(2 * half_ + 1));
    double sum = 0;
    for (int k = -half_; k <= half_; ++k) {
        const double sinc = k == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * k) / (std::numbers::pi * k);
        const double r = static_cast<double>(k) / half_;
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
        taps_[static_cast<std::size_t>(k + half_)] = static_cast<float>(sinc * window);
        sum += sinc * window;
    }
    for (float& t : taps_)
        t = static_cast<float>(t / sum);
    // The samples before the first are silence.
    buffer_.assign(static_cast<std::size_t>(half_), 0.0f);
    bufferStart_ = -half_;
}

void Decimator::convert(const std::vector<float>& input, bool last, std::vector<std::int16_t>& out)
{
    buffer_.insert(buffer_.end(), input.begin(), input.end());
    const std::int64_t received = bufferStart_ + static_cast<std::int64_t>(buffer_.size());
    if (last) {
        // Every output whose centre lies in the input, the samples after the last silence.
        const std::int64_t needed = (received + factor_ - 1) / factor_ * factor_ - factor_ + half_ + 1;
        buffer_.resize(static_cast<std::size_t>(std::max(needed, received) - bufferStart_), 0.0f);
    }
    const std::int64_t end = bufferStart_ + static_cast<std::int64_t>(buffer_.size());
    const std::size_t n = taps_.size();
    const float* h = taps_.data();
    for (; next_ + half_ < end && (!last || next_ < received); next_ += factor_) {
        const float* x = buffer_.data() + (next_ - half_ - bufferStart_);
        // Eight sums side by side: independent chains the processor runs at once.
        float acc[8] = {};
        std::size_t k = 0;
        for (; k + 8 <= n; k += 8)
            for (int j = 0; j < 8; ++j)
                acc[j] += h[k + static_cast<std::size_t>(j)] * x[k + static_cast<std::size_t>(j)];
        float y = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
        for (; k < n; ++k)
            y += h[k] * x[k];
        out.push_back(toShort(y));
    }
    // Keep what the next output's window still needs.
    const std::int64_t keepFrom = std::min(next_ - half_, end);
    if (keepFrom > bufferStart_) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + (keepFrom - bufferStart_));
        bufferStart_ = keepFrom;
    }
}

}  // namespace bina::dsp
