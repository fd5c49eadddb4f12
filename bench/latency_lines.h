#pragma once

// The recordings the latency benchmarks play on the real board: per port `calls` calls `interval`
// seconds apart, the ports staggered over one interval so calls do not all end together, the
// signalling taking turns by port (DTMF, MFP, Bell 202, V.23). An offline decode of each gives
// where the receiver chain recognises every caller ID.

#include "bench/bench_calls.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace bina::bench {

inline constexpr dsp::SimSignalling kLatencyKinds[] = {dsp::SimSignalling::Dtmf, dsp::SimSignalling::Mfp,
                                                       dsp::SimSignalling::Bell202, dsp::SimSignalling::V23};

struct LatencyLines {
    std::vector<Line> lines;                                        // index 0 is port 1
    std::vector<dsp::SimSignalling> kindOf;                         // per port
    QStringList wavs;                                               // DIR/portN.wav
    std::vector<std::vector<std::int64_t>> detectedAt;              // per port and call; -1 when missed
    std::map<dsp::SimSignalling, std::vector<double>> detectionMs;  // recognised after the signal's end, line time
};

// False when a recording cannot be written.
bool makeLatencyLines(const QString& dir, int ports, int calls, double interval, LatencyLines* out);

}  // namespace bina::bench
