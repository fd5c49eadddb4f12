#pragma once

#include "component/softboard/audio_source.h"
#include "component/softboard/sim_catalog.h"

#include <deque>

namespace bina::softboard {

// A telephone line that keeps receiving calls: one every kCallIntervalMs (or kQuietMs after the
// previous call ended, if that is later), the first on each port staggered over one interval
// from kFirstCallMs on. Every call of a port uses the port's signalling (SimCatalog) and the next
// caller of the list. Each call sends its caller ID (before the first ring for DTMF and MFP,
// between the first and second for FSK) and rings with the Brazilian cadence until the port goes
// off-hook or kMaxRings have rung. No call comes while the port is off-hook. Light noise always.
class SimulatedLine final : public AudioSource {
public:
    static constexpr int kFirstCallMs = 2000;
    static constexpr int kCallIntervalMs = 20000;
    static constexpr int kQuietMs = 8000;
    static constexpr int kMaxRings = 4;
    static constexpr int kRingOffMs = 4000;
    static constexpr double kNoiseDbm0 = -50.0;

    // portIndex counts from 0; portCount spreads the first calls of the ports apart.
    SimulatedLine(const SimCatalog& catalog, int portIndex, int portCount);

    std::size_t read(std::vector<std::int16_t>& block) override;
    void setOffHook(bool offHook) override { offHook_ = offHook; }
    bool answerable() const override { return true; }

    // Calls placed so far (for tests and the soak run).
    int callsPlaced() const { return callIndex_; }

private:
    struct Segment {
        const std::vector<std::int16_t>* samples;  // null: silence
        std::size_t length;
        std::size_t position = 0;
    };
    void placeCall();
    void addSilence(int ms);
    void fill(std::int16_t* out, std::size_t count);

    const SimCatalog& catalog_;
    int portIndex_;
    std::int64_t now_ = 0;
    std::int64_t nextCallAt_;
    int callIndex_ = 0;
    bool offHook_ = false;
    std::deque<Segment> segments_;
    std::uint64_t blocks_ = 0;
};

}  // namespace bina::softboard
