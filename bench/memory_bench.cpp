// Memory of the real program: the window (Form1) with the board the program makes (createBoard),
// from a settings file of N simulated lines. N = 0: the window idles without starting the board.
// Otherwise "Inicia Ramalix" is clicked, then (with --fsk) "Habilita detecção de FSK", and the
// board runs in real time for the given seconds. Prints peak and current resident set.
//
// bina_memory_bench PORTS SECONDS [--fsk]

#include "bench/board_bench.h"
#include "component/board_factory.h"
#include "window/form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const int ports = argc > 1 ? std::atoi(argv[1]) : 0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
    const bool fsk = argc > 3 && std::strcmp(argv[3], "--fsk") == 0;

    // The board reads $XDG_CONFIG_HOME/bina/softboard.ini when it starts.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config.path().toLocal8Bit());  // the call record too
    QDir(config.path()).mkpath(QStringLiteral("bina"));
    if (ports > 0) {
        QFile ini(config.path() + QStringLiteral("/bina/softboard.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write(QStringLiteral("[board]\nports=%1\n").arg(ports).toUtf8());
    }

    QApplication app(argc, argv);
    Form1 form(createBoard());
    form.show();
    long startedRss = 0;
    if (ports > 0) {
        QTimer::singleShot(500, [&] {
            form.findChild<QAbstractButton*>(QStringLiteral("cmdInicia"))->click();
            if (fsk)
                form.findChild<QAbstractButton*>(QStringLiteral("ckHabilitaFSK"))->click();
            startedRss = bina::bench::currentRssKib();
        });
    }
    QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QApplication::quit(); });
    QApplication::exec();
    std::printf("ports %d%s, %.0f s: peak RSS %ld KiB, RSS now %ld KiB, RSS just after start %ld KiB\n", ports,
                fsk ? " (FSK on)" : "", seconds, bina::bench::peakRssKib(), bina::bench::currentRssKib(), startedRss);
    return 0;
}
