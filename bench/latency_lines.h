#pragma once

// The recordings the latency benchmarks play on the real board: per port `calls` calls `interval`
// seconds apart, the ports staggered over one interval so calls do not all end together, the
// signalling taking turns by port (DTMF, MFP, Bell 202, V.23). An offline decode of each gives
// where the receiver chain recognises every caller ID.

#include "bench/bench_calls.h"
#include "component/softboard/soft_board.h"

#include <QString>
#include <QStringList>

#include <chrono>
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

using Clock = std::chrono::steady_clock;

// The lines above in DIR and the options of a board at real time that plays them, `portLines` in
// every port's section; the receivers are warmed up first so no port pays for it. False when a
// recording cannot be written.
bool prepareLatencyBoard(const QString& dir, int ports, int calls, double interval, const QString& portLines,
                         LatencyLines* made, softboard::SoftBoard::Options* options);

// StartRamalix, then every port set as the window sets it for its line's signalling. The paced
// workers hand block k of a recording to its port at t + k * 20 ms, t being when the pool started
// its clock; the moment StartRamalix returned (the pool is the last thing it builds) stands for t
// in `origin`. False when the board did not start.
bool startLatencyBoard(softboard::SoftBoard& board, const LatencyLines& made, Clock::time_point* origin);

// When the worker handed its port the block holding `sample` (1-based), from `origin` as above.
Clock::time_point handedAt(Clock::time_point origin, std::int64_t sample);

inline double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace bina::bench
