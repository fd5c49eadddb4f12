// The software board, all cores, every port playing the same recording once as fast as it can
// (Options::speed 0), each port set to DTMF + FSK with the window's defaults and monitored before
// its line starts (Options::beforeAudio).
// The clock runs from StartRamalix until every port's last caller ID has reached this thread's
// slot; only the audio up to the end of that caller ID is counted. "first port done" is when the
// first of those last caller IDs arrived; far below the wall time, cores sat idle while the last
// ports finished.
// The machine may be shared, so each row also gives the 1-minute load average before its runs
// and how many cores the other processes kept busy during them.
//
// bina_board_scaling_bench [PORTS...]   (default 1 16 256 1024)

#include "bench/bench_calls.h"
#include "bench/board_bench.h"
#include "dsp/wav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bina;

constexpr int kRuns = 3;
constexpr int kTimeoutMs = 60000;

struct RunResult {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double startMs = 0;
    double firstDoneSeconds = 0;
    long delivered = 0;
    std::size_t threads = 0;
    bool complete = false;
};

RunResult runBoard(const QString& iniPath, int ports, const QString& lastNumber)
{
    softboard::SoftBoard::Options options;
    options.settingsPath = iniPath;
    options.speed = 0;
    // Configured after StartRamalix, ports missed their first calls, and now and then one its
    // last, which left the run waiting for the timeout.
    const dsp::ReceiverSettings settings = bench::settingsFor(dsp::SimSignalling::Bell202, false);
    options.beforeAudio = [&](softboard::SoftBoard& started) {
        for (int p = 1; p <= ports; ++p)
            bench::configurePort(started, static_cast<short>(p), settings);
    };
    softboard::SoftBoard board(options);
    RunResult r;
    QElapsedTimer clock;
    std::vector<bool> finished(static_cast<std::size_t>(ports), false);
    int finishedCount = 0;
    QObject::connect(&board, &Ramalix::OnCallerId, &board, [&](short port, const QString& number) {
        ++r.delivered;
        if (number == lastNumber && !finished[static_cast<std::size_t>(port - 1)]) {
            finished[static_cast<std::size_t>(port - 1)] = true;
            if (finishedCount++ == 0)
                r.firstDoneSeconds = clock.nsecsElapsed() / 1e9;
        }
        if (finishedCount == ports) {
            r.wallSeconds = clock.nsecsElapsed() / 1e9;
            QCoreApplication::quit();
        }
    });
    const double cpuBefore = bench::processCpuSeconds();
    clock.start();
    if (board.StartRamalix() != 0) {
        std::fprintf(stderr, "StartRamalix failed\n");
        return r;
    }
    r.startMs = clock.nsecsElapsed() / 1e6;
    r.threads = board.workerCount();
    // This run's own timer: one left from an earlier run would cut this one short.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::quit(); });
    timeout.start(kTimeoutMs);
    QCoreApplication::exec();
    r.complete = finishedCount == ports;
    if (!r.complete)
        r.wallSeconds = clock.nsecsElapsed() / 1e9;
    r.cpuSeconds = bench::processCpuSeconds() - cpuBefore;
    board.EndRamalix();
    return r;
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

// CPU seconds every process on the machine has used since boot (busy time from /proc/stat).
double machineCpuSeconds()
{
    std::ifstream file("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    file >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    return (user + nice + system + irq + softirq + steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> portCounts;
    for (int i = 1; i < argc; ++i)
        portCounts.push_back(std::atoi(argv[i]));
    if (portCounts.empty())
        portCounts = {1, 16, 256, 1024};

    bench::LineShape shape;
    shape.seconds = 240;
    shape.firstCallAt = 10;
    shape.interval = 20;
    shape.ringsAfter = 1;
    shape.rotation = {dsp::SimSignalling::Dtmf, dsp::SimSignalling::Bell202, dsp::SimSignalling::Dtmf,
                      dsp::SimSignalling::V23};
    const bench::Line line = bench::buildLine(shape);
    const double audioPerPort = static_cast<double>(line.calls.back().callerIdEnd) / dsp::kSampleRate;

    QTemporaryDir dir;
    const QString wav = dir.path() + QStringLiteral("/line.wav");
    if (!dsp::writeWav(wav.toStdString(), line.samples))
        return 1;

    std::printf("recording: %.0f s, %zu calls (DTMF, Bell 202, DTMF, V.23, ...), counted up to the last caller ID: "
                "%.1f s per port; ports DTMF + FSK, window defaults; %u cores; median of %d runs\n\n",
                line.seconds(), line.calls.size(), audioPerPort, std::thread::hardware_concurrency(), kRuns);
    std::printf(
        "| ports | worker threads | load before | other processes (cores) | StartRamalix ms | first port done s | "
        "wall s | cores busy | total real-time factor (runs) | per CPU second (ports/core) | caller IDs delivered |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---|\n");
    for (int ports : portCounts) {
        const QString ini = bench::writeBoardSettings(dir.path(), QStringList(ports, wav));
        const long expected = static_cast<long>(line.calls.size()) * ports;
        const double load = loadAverage();
        const double machineBefore = machineCpuSeconds();
        const double ownBefore = bench::processCpuSeconds();
        QElapsedTimer rowClock;
        rowClock.start();
        std::vector<RunResult> runs;
        for (int k = 0; k < kRuns; ++k)
            runs.push_back(runBoard(ini, ports, QString::fromStdString(line.calls.back().call.number)));
        const double others = (machineCpuSeconds() - machineBefore - (bench::processCpuSeconds() - ownBefore)) /
                              (rowClock.nsecsElapsed() / 1e9);
        const auto timedOut = std::count_if(runs.begin(), runs.end(), [](const RunResult& r) { return !r.complete; });
        std::sort(runs.begin(), runs.end(),
                  [](const RunResult& a, const RunResult& b) { return a.wallSeconds < b.wallSeconds; });
        const RunResult& m = runs[kRuns / 2];
        const double audio = audioPerPort * ports;
        // Sorted by wall time: the last run is the slowest.
        std::printf("| %d | %zu | %.1f | %.1f | %.1f | %.3f | %.3f | %.1f | %.0f (%.0f–%.0f) | %.0f | %ld / %ld", ports,
                    m.threads, load, others, m.startMs, m.firstDoneSeconds, m.wallSeconds, m.cpuSeconds / m.wallSeconds,
                    audio / m.wallSeconds, audio / runs.back().wallSeconds, audio / runs.front().wallSeconds,
                    audio / m.cpuSeconds, m.delivered, expected);
        if (timedOut > 0)
            std::printf(" (%ld of %d runs timed out)", static_cast<long>(timedOut), kRuns);
        std::printf(" |\n");
        std::fflush(stdout);
    }
    return 0;
}
