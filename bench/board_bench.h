#pragma once

// Setting up the software board for the benchmarks that run it whole: its settings file pointing
// every port at a recording, the window's detection settings on each port, and memory figures.

#include "component/softboard/soft_board.h"
#include "dsp/callerid_types.h"
#include "dsp/receiver_settings.h"

#include <QString>
#include <QStringList>

namespace bina::bench {

// Writes DIR/softboard.ini with one port per recording (played once) and returns its path. The
// call record goes into DIR/calls.sqlite, or nowhere when BINA_BENCH_RECORD=none. `portLines` go
// into every port's section ("block=hangup\n").
QString writeBoardSettings(const QString& dir, const QStringList& wavPaths, const QString& portLines = {});

// What "Aplica Configurações" and the FSK box send for one port, then monitoring on.
// callerIdRings 0 lets caller IDs count however the calls follow each other.
void configurePort(softboard::SoftBoard& board, short port, const dsp::ReceiverSettings& settings,
                   short callerIdRings = 2);

// From /proc/self/status, in KiB: the peak and the current resident set.
long peakRssKib();
long currentRssKib();

// CPU seconds used by the whole process so far.
double processCpuSeconds();

}  // namespace bina::bench
