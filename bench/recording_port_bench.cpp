// One board port playing one recording as fast as it can (Options::speed 0), DTMF with the
// window's defaults: how long StartRamalix took, and the process's peak memory once the line has
// given its last caller ID. One recording per run, so the peak is that recording's (the shell
// script bench/decode_memory.sh runs it on a minute, three hours and a day).
//
// bina_recording_port_bench FILE NUMBER   (NUMBER: the caller ID that ends the recording)

#include "bench/bench_calls.h"
#include "bench/board_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace bina;
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bina_recording_port_bench FILE NUMBER\n");
        return 2;
    }
    const QString lastNumber = QString::fromUtf8(argv[2]);
    QTemporaryDir dir;
    softboard::SoftBoard::Options options;
    options.settingsPath = bench::writeBoardSettings(dir.path(), {QDir().absoluteFilePath(QFile::decodeName(argv[1]))});
    options.speed = 0;
    options.beforeAudio = [](softboard::SoftBoard& started) {
        bench::configurePort(started, 1, bench::settingsFor(dsp::SimSignalling::Dtmf, false), 0);
    };
    softboard::SoftBoard board(options);
    bool done = false;
    QObject::connect(&board, &Ramalix::OnCallerId, &board, [&](short, const QString& number) {
        if (number == lastNumber) {
            done = true;
            QCoreApplication::quit();
        }
    });
    const double cpuBefore = bench::processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    if (board.StartRamalix() != 0) {
        std::fprintf(stderr, "StartRamalix failed\n");
        return 1;
    }
    const double startMs = clock.nsecsElapsed() / 1e6;
    QTimer::singleShot(600000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    std::printf("start %.1f ms, %s after %.1f s wall, %.1f CPU s, peak RSS %.1f MB\n", startMs,
                done ? "last caller ID" : "TIMED OUT", clock.nsecsElapsed() / 1e9,
                bench::processCpuSeconds() - cpuBefore, bench::peakRssKib() / 1024.0);
    board.EndRamalix();
    return done ? 0 : 1;
}
