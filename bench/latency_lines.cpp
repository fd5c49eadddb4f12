#include "bench/latency_lines.h"

#include "bench/board_bench.h"
#include "component/softboard/worker_pool.h"
#include "dsp/port_receiver.h"
#include "dsp/wav.h"

namespace bina::bench {

bool makeLatencyLines(const QString& dir, int ports, int calls, double interval, LatencyLines* out)
{
    for (int p = 0; p < ports; ++p) {
        const dsp::SimSignalling kind = kLatencyKinds[p % std::size(kLatencyKinds)];
        LineShape shape;
        shape.firstCallAt = 1.0 + interval * p / ports;
        shape.interval = interval;
        shape.ringsAfter = 1;
        shape.seconds = shape.firstCallAt + (calls - 1) * interval + 9.0;
        shape.rotation = {kind};
        shape.seed = static_cast<std::uint32_t>(p + 1);
        out->lines.push_back(buildLine(shape));
        out->kindOf.push_back(kind);
        const Line& line = out->lines.back();
        const QString path = dir + QStringLiteral("/port%1.wav").arg(p + 1);
        if (!dsp::writeWav(path.toStdString(), line.samples))
            return false;
        out->wavs << path;
        // The chain's event positions do not depend on how it is fed, so these are the board's too.
        out->detectedAt.emplace_back(line.calls.size(), -1);
        std::size_t next = 0;
        for (const dsp::PortEvent& e : decode(line.samples, settingsFor(kind, false))) {
            if (e.kind == dsp::PortEvent::Kind::CallerId && next < line.calls.size() &&
                matches(e, line.calls[next].call)) {
                const auto end = static_cast<double>(line.calls[next].callerIdEnd);
                out->detectionMs[kind].push_back((static_cast<double>(e.samplePosition) - end) * 1000.0 /
                                                 dsp::kSampleRate);
                out->detectedAt.back()[next++] = e.samplePosition;
            }
        }
    }
    return true;
}

bool prepareLatencyBoard(const QString& dir, int ports, int calls, double interval, const QString& portLines,
                         LatencyLines* made, softboard::SoftBoard::Options* options)
{
    dsp::PortReceiver::warmUp();
    if (!makeLatencyLines(dir, ports, calls, interval, made))
        return false;
    options->settingsPath = writeBoardSettings(dir, made->wavs, portLines);
    options->speed = 1.0;
    return true;
}

bool startLatencyBoard(softboard::SoftBoard& board, const LatencyLines& made, Clock::time_point* origin)
{
    if (board.StartRamalix() != 0)
        return false;
    *origin = Clock::now();
    for (std::size_t p = 0; p < made.kindOf.size(); ++p)
        configurePort(board, static_cast<short>(p + 1), settingsFor(made.kindOf[p], false), 0);
    return true;
}

Clock::time_point handedAt(Clock::time_point origin, std::int64_t sample)
{
    const std::int64_t block = (sample - 1) / static_cast<std::int64_t>(kBlockSamples);
    return origin + std::chrono::microseconds(block * softboard::WorkerPool::kBlockMs * 1000);
}

}  // namespace bina::bench
