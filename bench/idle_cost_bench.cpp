// What a line with nothing on it costs the receive chain, per hour of line time, against what a
// line that only rings costs: silence and the simulator's ringing (25 Hz at -5 dBm0, 1 s on, 4 s
// off), both digital and under white noise at -60 dBm0 (a quiet line), in the configurations
// the window can set and the widest ones. CPU seconds of this thread (least of fifteen passes over
// ten minutes of line, times six; silent and ringing passes alternate), in memory, no file
// reading. Nothing is judged here.
//
// bina_idle_cost_bench
// bina_idle_cost_bench --cadence FILE   writes one period of that ringing (5 s) as an 8 kHz WAV
//                                       instead, for bench/ringing_decode.sh

#include "dsp/linesim.h"
#include "dsp/port_receiver.h"
#include "dsp/wav.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using namespace bina;
using Samples = std::vector<std::int16_t>;

constexpr double kSeconds = 600;
constexpr int kPasses = 15;

Samples cadence()
{
    Samples period = dsp::synthesizeRingBurst(1.0);
    const Samples gap = dsp::synthesizeSilence(4.0);
    period.insert(period.end(), gap.begin(), gap.end());
    return period;
}

Samples ringing()
{
    const Samples period = cadence();
    Samples line;
    while (static_cast<double>(line.size()) < kSeconds * dsp::kSampleRate)
        line.insert(line.end(), period.begin(), period.end());
    return line;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of one pass over the line.
double onePass(const Samples& line, const dsp::ReceiverSettings& settings, int& events)
{
    events = 0;
    dsp::PortReceiver receiver(settings, [&events](const dsp::PortEvent&) { ++events; });
    const double start = cpuSeconds();
    for (std::size_t at = 0; at < line.size(); at += 160)
        receiver.process(line.data() + at, std::min<std::size_t>(160, line.size() - at));
    return cpuSeconds() - start;
}

struct Cost {
    double silent = 1e9, ringing = 1e9;  // CPU seconds per hour of line
    int rings = 0;
};

// The two lines' passes alternate, so a busy spell of the machine weighs on both alike.
Cost costPerHour(const Samples& silent, const Samples& ringing, const dsp::ReceiverSettings& settings)
{
    Cost c;
    int ignored = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        c.silent = std::min(c.silent, onePass(silent, settings, ignored));
        c.ringing = std::min(c.ringing, onePass(ringing, settings, c.rings));
    }
    const double hours = static_cast<double>(silent.size()) / dsp::kSampleRate / 3600.0;
    c.silent /= hours;
    c.ringing /= hours;
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--cadence")
        return dsp::writeWav(argv[2], cadence()) ? 0 : 1;
    dsp::PortReceiver::warmUp();
    Samples silent = dsp::synthesizeSilence(kSeconds);
    Samples ring = ringing();
    ring.resize(silent.size());
    Samples noisySilent = silent, noisyRing = ring;
    // addNoise sets the noise against a reference level: -60 dBm0 of noise is 50 dB under -10 dBm0.
    dsp::addNoise(noisySilent, 50, -10, 3);
    dsp::addNoise(noisyRing, 50, -10, 3);

    struct Config {
        const char* name;
        dsp::ReceiverSettings settings;
    };
    std::vector<Config> configs;
    dsp::ReceiverSettings s;
    configs.push_back({"DTMF (the window's defaults)", s});
    s.fsk = true;
    configs.push_back({"DTMF + FSK", s});
    s.signalling = dsp::Signalling::Mfp;
    configs.push_back({"MFP + FSK", s});
    s.signalling = dsp::Signalling::Dtmf;
    s.thresholdDbm0 = -48;
    s.twist1Db = s.twist2Db = 10;
    configs.push_back({"DTMF + FSK, threshold -48, twist 10/10", s});
    s.signalling = dsp::Signalling::Mfp;
    configs.push_back({"MFP + FSK, threshold -48, twist 10/10", s});

    // Once untimed, so the first row is not taken while the core is still waking up.
    costPerHour(silent, ring, configs.front().settings);
    std::printf(
        "| configuration | line | silent, CPU s per hour | ringing only, CPU s per hour | ringing / silent | rings |\n"
        "|---|---|---:|---:|---:|---:|\n");
    for (const Config& c : configs) {
        for (int noisy = 0; noisy < 2; ++noisy) {
            const Cost cost =
                noisy ? costPerHour(noisySilent, noisyRing, c.settings) : costPerHour(silent, ring, c.settings);
            std::printf("| %s | %s | %.4f | %.4f | %.2f | %d |\n", c.name, noisy ? "noise -60 dBm0" : "digital",
                        cost.silent, cost.ringing, cost.ringing / cost.silent, cost.rings);
        }
    }
    return 0;
}
