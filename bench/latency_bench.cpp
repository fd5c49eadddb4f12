// Latency from the last sounding sample of a caller-ID signal being handed to the board to
// OnCallerId reaching a slot on this (the window's) thread, on the real SoftBoard at real time.
//
// Each port plays its own recording (10 calls 5 s apart, ports staggered so calls do not all end
// together). The paced workers hand block k of a recording to its port at t + k * 20 ms, where t
// is when the pool started its clock; t is taken as the moment StartRamalix returned (the pool is
// the last thing it builds), so the figures can only be late by the time between the pool's
// threads starting and StartRamalix returning, and never early by more than that. The part of the
// delay that is the receivers needing audio (detection position minus signal end, in line time)
// is measured apart by decoding the same recordings offline.
//
// bina_latency_bench [PORTS]   (default 100: 1,000 calls)

#include "bench/bench_calls.h"
#include "bench/board_bench.h"
#include "bench/latency_lines.h"
#include "bench/percentile.h"
#include "dsp/wav.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using bina::bench::percentile;

using namespace bina;
using bench::Clock;

constexpr int kCallsPerPort = 10;  // 100 ports: 1,000 calls
constexpr double kInterval = 5.0;
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int ports = argc > 1 ? std::atoi(argv[1]) : 100;

    QTemporaryDir dir;
    bench::LatencyLines made;
    softboard::SoftBoard::Options options;
    if (!bench::prepareLatencyBoard(dir.path(), ports, kCallsPerPort, kInterval, {}, &made, &options))
        return 1;
    const std::vector<bench::Line>& lines = made.lines;
    const std::vector<dsp::SimSignalling>& kindOf = made.kindOf;
    const std::vector<std::vector<std::int64_t>>& detectedAt = made.detectedAt;
    std::map<dsp::SimSignalling, std::vector<double>>& detectionMs = made.detectionMs;

    softboard::SoftBoard board(options);

    Clock::time_point origin;
    std::vector<std::size_t> received(static_cast<std::size_t>(ports), 0);
    std::map<dsp::SimSignalling, std::vector<double>> latencyMs, deliveryMs;
    long wrong = 0, total = 0, expected = 0;
    for (const bench::Line& line : lines)
        expected += static_cast<long>(line.calls.size());
    const auto handedAt = [&origin](std::int64_t sample) { return bench::handedAt(origin, sample); };
    const auto ms = bench::milliseconds;
    QObject::connect(&board, &Ramalix::OnCallerId, &board, [&](short port, const QString& number) {
        const Clock::time_point now = Clock::now();
        const auto p = static_cast<std::size_t>(port - 1);
        const bench::Line& line = lines[p];
        std::size_t& k = received[p];
        ++total;
        if (k >= line.calls.size() || number.toStdString() != line.calls[k].call.number) {
            ++wrong;
        } else {
            latencyMs[kindOf[p]].push_back(ms(now - handedAt(static_cast<std::int64_t>(line.calls[k].callerIdEnd))));
            if (detectedAt[p][k] > 0)
                deliveryMs[kindOf[p]].push_back(ms(now - handedAt(detectedAt[p][k])));
        }
        ++k;
        if (total == expected)
            QCoreApplication::quit();
    });

    const Clock::time_point before = Clock::now();
    if (!bench::startLatencyBoard(board, made, &origin))
        return 1;
    const double longest = std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
                               return a.seconds() < b.seconds();
                           })->seconds();
    QTimer::singleShot(static_cast<int>(longest * 1000) + 10000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    std::printf("%d ports at real time on %zu worker threads, %ld of %ld caller IDs delivered, %ld wrong or extra; "
                "StartRamalix took %.1f ms (reading %d recordings)\n\n",
                ports, board.workerCount(), total, expected, wrong,
                std::chrono::duration<double, std::milli>(origin - before).count(), ports);
    std::printf("From the block holding the last sounding sample of the caller ID (negative: reported before the\n"
                "signal ended), and from the block in which the receiver recognised it (the board's own part):\n\n");
    std::printf("| signalling | calls | median ms | p99 ms | max ms | recognised at, ms of line time after the end "
                "(median) | from recognition: min / median / p99 / max ms |\n|---|---:|---:|---:|---:|---:|---|\n");
    std::vector<double> all, allDelivery;
    for (dsp::SimSignalling kind : bench::kLatencyKinds) {
        const std::vector<double>& v = latencyMs[kind];
        const std::vector<double>& d = deliveryMs[kind];
        all.insert(all.end(), v.begin(), v.end());
        allDelivery.insert(allDelivery.end(), d.begin(), d.end());
        std::printf("| %s | %zu | %.1f | %.1f | %.1f | %.1f | %.2f / %.2f / %.2f / %.2f |\n",
                    bench::signallingName(kind), v.size(), bench::percentile(v, 0.5), bench::percentile(v, 0.99),
                    bench::percentile(v, 1.0), bench::percentile(detectionMs[kind], 0.5), bench::percentile(d, 0),
                    bench::percentile(d, 0.5), bench::percentile(d, 0.99), bench::percentile(d, 1.0));
    }
    std::printf("| all | %zu | %.1f | %.1f | %.1f | | %.2f / %.2f / %.2f / %.2f |\n", all.size(),
                bench::percentile(all, 0.5), bench::percentile(all, 0.99), bench::percentile(all, 1.0),
                bench::percentile(allDelivery, 0), bench::percentile(allDelivery, 0.5),
                bench::percentile(allDelivery, 0.99), bench::percentile(allDelivery, 1.0));
    board.EndRamalix();
    return 0;
}
