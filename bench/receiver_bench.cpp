// Throughput of one port's receive chain on a long, mostly idle line (a call every 20 s), in each
// configuration the window can set, against spandsp's receivers alone on the same audio.
// ports_per_core = seconds of audio decoded per CPU second.

#include "bench/bench_calls.h"
#include "dsp/detection_limits.h"
#include "dsp/port_receiver.h"
#include "dsp/ring_detector.h"

#include <benchmark/benchmark.h>
// The FSK carrier cutoff is set on the demodulator inside adsi_rx, as the chain does.
#include "dsp/spandsp_private.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace bina;

struct Config {
    const char* name;
    dsp::Signalling signalling;
    bool fsk;
};
constexpr Config kConfigs[] = {{"DTMF", dsp::Signalling::Dtmf, false},
                               {"MFP", dsp::Signalling::Mfp, false},
                               {"DTMF+FSK", dsp::Signalling::Dtmf, true},
                               {"MFP+FSK", dsp::Signalling::Mfp, true}};

const bench::Line& line()
{
    static const bench::Line made = [] {
        bench::LineShape shape;
        shape.seconds = 600;
        shape.interval = 20;
        // Every kind of call crosses every configuration (the simulated board's signallings on one line).
        shape.rotation = {dsp::SimSignalling::Dtmf, dsp::SimSignalling::Bell202, dsp::SimSignalling::Mfp,
                          dsp::SimSignalling::Dtmf, dsp::SimSignalling::V23,     dsp::SimSignalling::Mfp};
        return bench::buildLine(shape);
    }();
    return made;
}

dsp::ReceiverSettings settingsOf(const Config& c)
{
    dsp::ReceiverSettings s;  // the window's defaults
    s.signalling = c.signalling;
    s.fsk = c.fsk;
    return s;
}

template <typename Feed>
void feedLine(benchmark::State& state, Feed feed)
{
    const bench::Samples& audio = line().samples;
    for (auto _ : state) {
        for (std::size_t at = 0; at < audio.size(); at += bench::kBlockSamples)
            feed(audio.data() + at, static_cast<int>(std::min(bench::kBlockSamples, audio.size() - at)));
    }
    state.counters["ports_per_core"] =
        benchmark::Counter(line().seconds(), benchmark::Counter::kIsIterationInvariantRate);
}

void chain(benchmark::State& state, Config config)
{
    std::int64_t callerIds = 0;
    dsp::PortReceiver receiver(settingsOf(config), [&callerIds](const dsp::PortEvent& e) {
        callerIds += e.kind == dsp::PortEvent::Kind::CallerId;
    });
    feedLine(state, [&receiver](const std::int16_t* s, int n) { receiver.process(s, static_cast<std::size_t>(n)); });
    state.counters["callerids_per_pass"] = benchmark::Counter(static_cast<double>(callerIds) / state.iterations());
}

void ignoreDigits(void*, const char*, int) {}
void ignoreMessage(void*, const std::uint8_t*, int) {}

// The same spandsp receivers, set up as the chain sets them, without anything of ours around them.
void raw(benchmark::State& state, Config config)
{
    const dsp::ReceiverSettings s = settingsOf(config);
    dtmf_rx_state_t* dtmf = dtmf_rx_init(nullptr, ignoreDigits, nullptr);
    dtmf_rx_parms(dtmf, -1, dsp::twistLimitDb(s.twist2Db, dsp::kDtmfStandardLowLouderDb),
                  dsp::twistLimitDb(s.twist1Db, dsp::kDtmfStandardHighLouderDb), s.thresholdDbm0);
    r2_mf_rx_state_t* mf = r2_mf_rx_init(nullptr, 1, nullptr, nullptr);
    adsi_rx_state_t* bell = adsi_rx_init(nullptr, ADSI_STANDARD_CLASS, ignoreMessage, nullptr);
    adsi_rx_state_t* v23 = adsi_rx_init(nullptr, ADSI_STANDARD_CLIP, ignoreMessage, nullptr);
    for (adsi_rx_state_t* fsk : {bell, v23})
        fsk_rx_signal_cutoff(dsp::spandsp::demodulator(fsk), static_cast<float>(s.thresholdDbm0));
    const std::function<void(const std::int16_t*, int)> tones =
        config.signalling == dsp::Signalling::Dtmf ? std::function<void(const std::int16_t*, int)>(
                                                         [dtmf](const std::int16_t* a, int n) { dtmf_rx(dtmf, a, n); })
                                                   : [mf](const std::int16_t* a, int n) {
                                                         r2_mf_rx(mf, a, n);
                                                         benchmark::DoNotOptimize(r2_mf_rx_get(mf));
                                                     };
    if (config.fsk)
        feedLine(state, [&](const std::int16_t* a, int n) {
            tones(a, n);
            adsi_rx(bell, a, n);
            adsi_rx(v23, a, n);
        });
    else
        feedLine(state, tones);
    adsi_rx_free(v23);
    adsi_rx_free(bell);
    r2_mf_rx_free(mf);
    dtmf_rx_free(dtmf);
}

// Our ring detector alone, in the chain's 10 ms frames: the part of the chain spandsp has no match for.
void ring(benchmark::State& state)
{
    dsp::RingDetector detector;
    std::int64_t rings = 0;
    feedLine(state, [&](const std::int16_t* a, int n) {
        for (int at = 0; at < n; at += 80)
            rings += detector.process(a + at, std::min(80, n - at), 1000);
    });
    benchmark::DoNotOptimize(rings);
}

// Prints, after the usual lines, one table: chain and raw ports per core and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("ports_per_core");
            if (it != run.counters.end())
                figures_[run.run_name.function_name] = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n| configuration | chain ports/core | raw spandsp ports/core | chain cost / raw cost |\n"
                    "|---|---:|---:|---:|\n");
        for (const Config& c : kConfigs) {
            const double ours = figures_[std::string("chain/") + c.name];
            const double lib = figures_[std::string("raw/") + c.name];
            std::printf("| %s | %.0f | %.0f | %.2f |\n", c.name, ours, lib, ours > 0 ? lib / ours : 0.0);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> figures_;
};

}  // namespace

int main(int argc, char** argv)
{
    dsp::PortReceiver::warmUp();
    std::printf("line: %.0f s, %zu calls (one every 20 s), 160-sample blocks\n", line().seconds(), line().calls.size());
    for (const Config& c : kConfigs) {
        benchmark::RegisterBenchmark((std::string("chain/") + c.name).c_str(), chain, c)
            ->MinTime(3.0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("raw/") + c.name).c_str(), raw, c)
            ->MinTime(3.0)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("ring detector alone", ring)->MinTime(3.0)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
