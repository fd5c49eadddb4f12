#include "component/softboard/simulated_line.h"

#include <algorithm>

namespace bina::softboard {

namespace {

// The caller ID leaves the line at this level; the noise is set against it.
constexpr double kSignalDbm0 = -10.0;

}  // namespace

SimulatedLine::SimulatedLine(const SimCatalog& catalog, int portIndex, int portCount)
    : catalog_(catalog), portIndex_(portIndex),
      nextCallAt_(dsp::msToSamples(kFirstCallMs) +
                  dsp::msToSamples(kCallIntervalMs) * portIndex / std::max(portCount, 1))
{}

void SimulatedLine::addSilence(int ms)
{
    segments_.push_back({nullptr, static_cast<std::size_t>(dsp::msToSamples(ms))});
}

void SimulatedLine::placeCall()
{
    const dsp::SimSignalling signalling = SimCatalog::signallingOfPort(portIndex_);
    const auto& callerId = catalog_.callerIdSignal(static_cast<std::size_t>(callIndex_ + portIndex_), signalling);
    const auto& ring = catalog_.ringBurst();
    const bool afterFirstRing = signalling == dsp::SimSignalling::Bell202 || signalling == dsp::SimSignalling::V23;

    if (afterFirstRing) {
        segments_.push_back({&ring, ring.size()});
        addSilence(500);
        segments_.push_back({&callerId, callerId.size()});
        const std::int64_t rest = dsp::msToSamples(kRingOffMs - 500) - static_cast<std::int64_t>(callerId.size());
        segments_.push_back({nullptr, static_cast<std::size_t>(std::max<std::int64_t>(rest, dsp::msToSamples(300)))});
    } else {
        segments_.push_back({&callerId, callerId.size()});
        addSilence(500);
    }
    for (int n = afterFirstRing ? 2 : 1; n <= kMaxRings; ++n) {
        segments_.push_back({&ring, ring.size()});
        if (n < kMaxRings)
            addSilence(kRingOffMs);
    }
    ++callIndex_;
    nextCallAt_ = now_ + dsp::msToSamples(kCallIntervalMs);
}

void SimulatedLine::fill(std::int16_t* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        if (offHook_) {
            // Answering ends the call; the next one waits for the line to be hung up and quiet.
            segments_.clear();
            std::fill_n(out + done, count - done, std::int16_t{0});
            now_ += static_cast<std::int64_t>(count - done);
            nextCallAt_ = std::max(nextCallAt_, now_ + dsp::msToSamples(kQuietMs));
            return;
        }
        if (segments_.empty()) {
            if (now_ >= nextCallAt_) {
                placeCall();
                continue;
            }
            const auto idle = static_cast<std::size_t>(std::min<std::int64_t>(count - done, nextCallAt_ - now_));
            std::fill_n(out + done, idle, std::int16_t{0});
            done += idle;
            now_ += static_cast<std::int64_t>(idle);
            continue;
        }
        Segment& segment = segments_.front();
        const std::size_t n = std::min(count - done, segment.length - segment.position);
        if (segment.samples)
            std::copy_n(segment.samples->begin() + static_cast<std::ptrdiff_t>(segment.position), n, out + done);
        else
            std::fill_n(out + done, n, std::int16_t{0});
        segment.position += n;
        done += n;
        now_ += static_cast<std::int64_t>(n);
        if (segment.position == segment.length) {
            segments_.pop_front();
            if (segments_.empty())
                nextCallAt_ = std::max(nextCallAt_, now_ + dsp::msToSamples(kQuietMs));
        }
    }
}

std::size_t SimulatedLine::read(std::vector<std::int16_t>& block)
{
    fill(block.data(), block.size());
    // A fresh seed per block, so the noise never repeats into a tone.
    const auto seed =
        static_cast<std::uint32_t>(blocks_++ * 2654435761u + static_cast<std::uint32_t>(portIndex_) * 40503u + 1u);
    dsp::addNoise(block, kSignalDbm0 - kNoiseDbm0, kSignalDbm0, seed);
    return block.size();
}

}  // namespace bina::softboard
