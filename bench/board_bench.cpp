#include "bench/board_bench.h"

#include "component/detection_defaults.h"

#include <QFile>
#include <QTextStream>

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bina::bench {

QString writeBoardSettings(const QString& dir, const QStringList& wavPaths, const QString& portLines)
{
    const QString path = dir + QStringLiteral("/softboard.ini");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QTextStream out(&file);
    out << "[board]\nports=" << wavPaths.size() << "\n";
    for (int i = 0; i < wavPaths.size(); ++i)
        out << "[port" << (i + 1) << "]\nsource=wav:" << wavPaths[i] << "\nloop=false\n" << portLines;
    const bool recording = qgetenv("BINA_BENCH_RECORD") != "none";
    out << "[record]\ndatabase=" << (recording ? dir + QStringLiteral("/calls.sqlite") : QStringLiteral("none"))
        << "\n";
    return path;
}

void configurePort(softboard::SoftBoard& board, short port, const dsp::ReceiverSettings& settings, short callerIdRings)
{
    board.SetTwist(port, static_cast<short>(settings.twist1Db), static_cast<short>(settings.twist2Db));
    board.SetSilenceThreshold(port, static_cast<short>(settings.thresholdDbm0));
    short signalling = settings.signalling == dsp::Signalling::Mfp ? 1 : 0;
    detection::idleSettings(board, port, signalling,
                            {.callerIdRings = callerIdRings,
                             .ringMergeGapMs = static_cast<short>(settings.ringMergeGapMs),
                             .digitTimeoutMs = static_cast<short>(settings.digitTimeoutMs),
                             .maxDigits = static_cast<short>(settings.maxDigits),
                             .replacement = settings.replacement});
    short target = port;
    board.EnableFskDetection(target, settings.fsk ? 1 : 0, 0);
    board.IdleStart(port);
}

namespace {

long statusKib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

}  // namespace

long peakRssKib()
{
    return statusKib("VmHWM:");
}

long currentRssKib()
{
    return statusKib("VmRSS:");
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace bina::bench
