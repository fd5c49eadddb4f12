// Detection quality: the share of simulated calls decoded exactly (number, and name for FSK) per
// signalling over sweeps of noise, twist, level and frequency offset, with the window's default
// settings and a wider one. Fixed seeds: the same run gives the same tables.
//
// bina_sweep_bench [--calls N] [--dat FILE] [--events FILE]
//   --dat: success against SNR, for gnuplot; --events: every event of every call, to compare a
//   change of the chain before and after it.

#include "bench/bench_calls.h"
#include "dsp/port_receiver.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bina;
using dsp::SimSignalling;

constexpr SimSignalling kSignallings[] = {SimSignalling::Dtmf, SimSignalling::Mfp, SimSignalling::Bell202,
                                          SimSignalling::V23};
constexpr int kSettings = 2;  // 0 the window's defaults, 1 wide
constexpr double kNoNoise = INFINITY;

struct Dimension {
    const char* title;
    const char* unit;
    std::vector<double> values;
    bool tonesOnly;  // twist means nothing to FSK
    void (*apply)(dsp::Impairments&, double);
};

const std::vector<Dimension>& dimensions()
{
    static const std::vector<Dimension> all = {
        {"SNR (white noise, dB against the caller-ID power; level -10 dBm0)",
         "dB",
         {kNoNoise, 30, 20, 15, 12, 10, 8, 6, 5, 4, 3},
         false,
         [](dsp::Impairments& i, double v) {
             if (std::isfinite(v))
                 i.snrDb = v;
         }},
        {"Twist (high tone minus low tone, dB; no noise, low tone at -10 dBm0)",
         "dB",
         {-10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10},
         true,
         [](dsp::Impairments& i, double v) { i.twistDb = v; }},
        {"Level (dBm0; DTMF/MFP each tone; no noise)",
         "dBm0",
         {-5, -10, -15, -20, -25, -30, -35, -40, -45},
         false,
         [](dsp::Impairments& i, double v) { i.levelDbm0 = v; }},
        {"Frequency offset (transmitter clock, %; no noise, level -10 dBm0)",
         "%",
         {-3, -1.5, 1.5, 3},
         false,
         [](dsp::Impairments& i, double v) { i.offsetPercent = v; }},
    };
    return all;
}

struct Cell {
    std::size_t dimension, value, signalling;
    int success[kSettings] = {0, 0};
    int wrong[kSettings] = {0, 0};  // caller IDs reported that were not the call's
    std::string events;             // with --events
};

void logEvent(Cell& cell, int call, int setting, const dsp::PortEvent& e)
{
    char line[256];
    std::snprintf(line, sizeof line, "cell %zu.%zu.%zu call %d setting %d\t%s\t%lld\t", cell.dimension, cell.value,
                  cell.signalling, call, setting, e.kind == dsp::PortEvent::Kind::Ring ? "ring" : "callerid",
                  static_cast<long long>(e.samplePosition));
    cell.events += line + e.callerId.number + '\t' + e.callerId.name + '\t' +
                   std::string(dsp::absenceWord(e.callerId.reason)) + '\n';
}

void runCell(Cell& cell, int calls, bool logEvents)
{
    const Dimension& dim = dimensions()[cell.dimension];
    const SimSignalling signalling = kSignallings[cell.signalling];
    for (int n = 0; n < calls; ++n) {
        dsp::Impairments imp;
        dim.apply(imp, dim.values[cell.value]);
        const auto cellSeed =
            static_cast<std::uint32_t>(1000 * cell.dimension + 100 * cell.value + 10 * cell.signalling + 1);
        imp.seed = cellSeed * 131u + static_cast<std::uint32_t>(n);
        const dsp::CallSpec call = bench::makeCall(signalling, cellSeed, n, imp);
        const bench::Samples audio = dsp::synthesizeCall(call);
        for (int s = 0; s < kSettings; ++s) {
            bool found = false;
            int wrong = 0;
            for (const dsp::PortEvent& e : bench::decode(audio, bench::settingsFor(signalling, s == 1))) {
                if (logEvents)
                    logEvent(cell, n, s, e);
                if (e.kind != dsp::PortEvent::Kind::CallerId)
                    continue;
                if (bench::matches(e, call))
                    found = true;
                else
                    ++wrong;
            }
            cell.success[s] += found && wrong == 0;
            cell.wrong[s] += wrong;
        }
    }
}

std::string valueText(double v, const char* unit)
{
    if (!std::isfinite(v))
        return "∞";
    char text[32];
    std::snprintf(text, sizeof text, "%+g %s", v, unit);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    int calls = 50;
    const char* datPath = nullptr;
    const char* eventsPath = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0)
            calls = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dat") == 0)
            datPath = argv[i + 1];
        else if (std::strcmp(argv[i], "--events") == 0)
            eventsPath = argv[i + 1];
    }

    dsp::PortReceiver::warmUp();
    // The simulator builds tables on first use; let that happen before the threads share them.
    for (SimSignalling s : kSignallings) {
        dsp::Impairments imp;
        imp.snrDb = 20;
        imp.offsetPercent = 1.5;
        dsp::synthesizeCall(bench::makeCall(s, 0, 0, imp));
    }

    std::vector<Cell> cells;
    for (std::size_t d = 0; d < dimensions().size(); ++d)
        for (std::size_t v = 0; v < dimensions()[d].values.size(); ++v)
            for (std::size_t s = 0; s < std::size(kSignallings); ++s)
                if (!dimensions()[d].tonesOnly || !bench::isFsk(kSignallings[s]))
                    cells.push_back({d, v, s, {0, 0}, {0, 0}, {}});

    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < cells.size();)
                runCell(cells[i], calls, eventsPath != nullptr);
        });
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%d calls a cell, %zu cells, %u threads, %.1f s\n", calls, cells.size(), threadCount, seconds);
    std::printf("default = the window's settings (twist 10/0, threshold -30 dBm0); "
                "wide = twist 12/12, threshold -45 dBm0. Cells: %% of calls decoded exactly.\n");
    const auto find = [&](std::size_t d, std::size_t v, std::size_t s) -> const Cell* {
        for (const Cell& c : cells)
            if (c.dimension == d && c.value == v && c.signalling == s)
                return &c;
        return nullptr;
    };
    for (std::size_t d = 0; d < dimensions().size(); ++d) {
        const Dimension& dim = dimensions()[d];
        std::printf("\n### %s\n\n| |", dim.title);
        for (SimSignalling s : kSignallings)
            std::printf(" %s default | %s wide |", bench::signallingName(s), bench::signallingName(s));
        std::printf("\n|---|");
        for (std::size_t s = 0; s < std::size(kSignallings) * kSettings; ++s)
            std::printf("---:|");
        std::printf("\n");
        int wrong[kSettings] = {0, 0};
        for (std::size_t v = 0; v < dim.values.size(); ++v) {
            std::printf("| %s |", valueText(dim.values[v], dim.unit).c_str());
            for (std::size_t s = 0; s < std::size(kSignallings); ++s) {
                const Cell* c = find(d, v, s);
                for (int k = 0; k < kSettings; ++k) {
                    if (c) {
                        std::printf(" %.0f |", 100.0 * c->success[k] / calls);
                        wrong[k] += c->wrong[k];
                    } else {
                        std::printf(" — |");
                    }
                }
            }
            std::printf("\n");
        }
        std::printf("\nWrong caller IDs reported in this sweep: default %d, wide %d.\n", wrong[0], wrong[1]);
    }

    if (eventsPath) {
        if (FILE* out = std::fopen(eventsPath, "w")) {
            for (const Cell& c : cells)
                std::fputs(c.events.c_str(), out);
            std::fclose(out);
        }
    }
    if (datPath) {
        // Columns: SNR (∞ written as 40), then per signalling default and wide, in %.
        if (FILE* dat = std::fopen(datPath, "w")) {
            std::fprintf(dat, "snr");
            for (SimSignalling s : kSignallings)
                std::fprintf(dat, " \"%s default\" \"%s wide\"", bench::signallingName(s), bench::signallingName(s));
            std::fprintf(dat, "\n");
            const Dimension& snr = dimensions()[0];
            for (std::size_t v = 0; v < snr.values.size(); ++v) {
                std::fprintf(dat, "%g", std::isfinite(snr.values[v]) ? snr.values[v] : 40.0);
                for (std::size_t s = 0; s < std::size(kSignallings); ++s)
                    for (int k = 0; k < kSettings; ++k)
                        std::fprintf(dat, " %.1f", 100.0 * find(0, v, s)->success[k] / calls);
                std::fprintf(dat, "\n");
            }
            std::fclose(dat);
        }
    }
    return 0;
}
