#include "bench/latency_lines.h"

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

}  // namespace bina::bench
