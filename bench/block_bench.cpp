// Caller-ID end to the blocking decision on the real SoftBoard at real time, with many busy ports
// and 1,000 rules in the record: each port plays its own recording (calls 5 s apart, staggered as
// in bina_latency_bench), every port has block=hangup, and the first call of each port is blocked
// by a rule naming its number (the other calls ring through). The decision is made on the port's
// worker as its receiver reports the caller ID, and an answerable line goes off-hook from the next
// 20 ms block; what is timed here is OnCallBlocked reaching this thread, which comes later still
// (after the record has committed the blocked event), so it bounds caller-ID end -> answer from
// above. Recognition (detection position minus signal end, line time) is measured apart offline.
//
// bina_block_bench [PORTS]   (default 1,000)

#include "bench/board_bench.h"
#include "bench/latency_lines.h"
#include "bench/percentile.h"
#include "component/softboard/worker_pool.h"
#include "dsp/port_receiver.h"
#include "record/call_record.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace bina;
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerPort = 2;
constexpr double kInterval = 5.0;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int ports = argc > 1 ? std::atoi(argv[1]) : 1000;
    dsp::PortReceiver::warmUp();
    QTemporaryDir dir;
    bench::LatencyLines made;
    if (!bench::makeLatencyLines(dir.path(), ports, kCallsPerPort, kInterval, &made))
        return 1;
    const std::vector<bench::Line>& lines = made.lines;

    softboard::SoftBoard::Options options;
    options.settingsPath = bench::writeBoardSettings(dir.path(), made.wavs, QStringLiteral("block=hangup\n"));
    options.speed = 1.0;
    {
        QString error;
        auto record = record::CallRecord::open(dir.path() + QStringLiteral("/calls.sqlite"), &error);
        if (!record) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::vector<record::CallRule> rules;
        for (const bench::Line& line : lines) {
            if (auto rule = record::makeRule(record::RuleList::Block, QString::fromStdString(line.calls[0].call.number),
                                             {}, {}, {}, {}, &error))
                rules.push_back(*rule);
        }
        if (!record->importRules(rules, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%zu rules in the record\n", record->rules().size());
    }
    softboard::SoftBoard board(options);

    Clock::time_point origin;
    const auto handedAt = [&origin](std::int64_t sample) {
        const std::int64_t block = (sample - 1) / static_cast<std::int64_t>(bench::kBlockSamples);
        return origin + std::chrono::microseconds(block * softboard::WorkerPool::kBlockMs * 1000);
    };
    std::vector<double> blockedMs, fromRecognitionMs;
    long wrong = 0;
    QObject::connect(&board, &softboard::SoftBoard::OnCallBlocked, &board,
                     [&](short port, const QString& number, const QString&) {
                         const Clock::time_point now = Clock::now();
                         const auto p = static_cast<std::size_t>(port - 1);
                         const bench::Line& line = lines[p];
                         if (number.toStdString() != line.calls[0].call.number) {
                             ++wrong;
                             return;
                         }
                         const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
                         blockedMs.push_back(ms(now - handedAt(static_cast<std::int64_t>(line.calls[0].callerIdEnd))));
                         if (made.detectedAt[p][0] > 0)
                             fromRecognitionMs.push_back(ms(now - handedAt(made.detectedAt[p][0])));
                         if (static_cast<int>(blockedMs.size()) + wrong == ports)
                             QCoreApplication::quit();
                     });
    if (board.StartRamalix() != 0)
        return 1;
    origin = Clock::now();
    for (int p = 0; p < ports; ++p)
        bench::configurePort(board, static_cast<short>(p + 1), bench::settingsFor(made.kindOf[p], false), 0);
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    std::vector<double> recognition;
    for (const auto& [kind, v] : made.detectionMs)
        recognition.insert(recognition.end(), v.begin(), v.end());
    std::printf("%d busy ports at real time on %zu worker threads, %zu of %d first calls blocked, %ld wrong\n\n",
                ports, board.workerCount(), blockedMs.size(), ports, wrong);
    std::printf("| from | calls | median ms | p99 ms | max ms |\n|---|---:|---:|---:|---:|\n");
    std::printf("| caller-ID signal end (block holding its last sample) to OnCallBlocked | %zu | %.1f | %.1f | %.1f |\n",
                blockedMs.size(), bench::percentile(blockedMs, 0.5), bench::percentile(blockedMs, 0.99),
                bench::percentile(blockedMs, 1.0));
    std::printf("| the block in which the receiver recognised it to OnCallBlocked | %zu | %.1f | %.1f | %.1f |\n",
                fromRecognitionMs.size(), bench::percentile(fromRecognitionMs, 0.5),
                bench::percentile(fromRecognitionMs, 0.99), bench::percentile(fromRecognitionMs, 1.0));
    std::printf("| recognition after the signal's end (line time, offline) | %zu | %.1f | %.1f | %.1f |\n",
                recognition.size(), bench::percentile(recognition, 0.5), bench::percentile(recognition, 0.99),
                bench::percentile(recognition, 1.0));
    board.EndRamalix();
    return 0;
}
