#pragma once

#include "dsp/linesim.h"

#include <string>
#include <vector>

namespace bina::softboard {

// The callers of the simulated lines and their signals, made once and shared by every port.
// Synthesis runs on the thread that first asks (StartRamalix, before any worker exists), so the
// line simulator's lazily built tables are ready before threads share them.
class SimCatalog {
public:
    struct Caller {
        std::string number;
        std::string name;
        dsp::AbsenceReason reason = dsp::AbsenceReason::None;
    };

    // Each port keeps one signalling: port 1 DTMF, as the window's defaults decode it, so a new
    // user's first calls are all identified; ports 2, 3 and 4 Bell 202, V.23 and MFP; then again.
    static constexpr dsp::SimSignalling kPortSignalling[] = {
        dsp::SimSignalling::Dtmf,
        dsp::SimSignalling::Bell202,
        dsp::SimSignalling::V23,
        dsp::SimSignalling::Mfp,
    };
    static constexpr int kPortSignallingCount = sizeof kPortSignalling / sizeof kPortSignalling[0];
    // portIndex counts from 0.
    static constexpr dsp::SimSignalling signallingOfPort(int portIndex)
    {
        return kPortSignalling[portIndex % kPortSignallingCount];
    }

    static const SimCatalog& instance();

    const std::vector<Caller>& callers() const { return callers_; }
    // The caller-ID signal of caller `index` in that signalling, clean and at the simulator's level.
    const std::vector<std::int16_t>& callerIdSignal(std::size_t index, dsp::SimSignalling signalling) const;
    const std::vector<std::int16_t>& ringBurst() const { return ringBurst_; }

private:
    SimCatalog();
    static int kindIndex(dsp::SimSignalling signalling);

    std::vector<Caller> callers_;
    std::vector<std::vector<std::int16_t>> signals_;  // callers x 4 signallings
    std::vector<std::int16_t> ringBurst_;
};

}  // namespace bina::softboard
