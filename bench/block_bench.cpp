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
#include "record/call_record.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace bina;
using bench::Clock;

constexpr int kCallsPerPort = 2;
constexpr double kInterval = 5.0;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int ports = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    bench::LatencyLines made;
    softboard::SoftBoard::Options options;
    if (!bench::prepareLatencyBoard(dir.path(), ports, kCallsPerPort, kInterval, QStringLiteral("block=hangup\n"),
                                    &made, &options))
        return 1;
    const std::vector<bench::Line>& lines = made.lines;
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
                         blockedMs.push_back(bench::milliseconds(
                             now - bench::handedAt(origin, static_cast<std::int64_t>(line.calls[0].callerIdEnd))));
                         if (made.detectedAt[p][0] > 0)
                             fromRecognitionMs.push_back(
                                 bench::milliseconds(now - bench::handedAt(origin, made.detectedAt[p][0])));
                         if (static_cast<int>(blockedMs.size()) + wrong == ports)
                             QCoreApplication::quit();
                     });
    if (!bench::startLatencyBoard(board, made, &origin))
        return 1;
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
