// Appending to the log: the cost of a line must not grow with the lines already there.
// Prints the mean time per line at each log size and the time per line of the last 1000 lines.

#include "component/board_factory.h"
#include "log/event_log.h"
#include "log/log_box.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kTail = 1000;

void appendLines(EventLog& log, int count)
{
    static const QString text = QStringLiteral("Número Identificado: 1133334444 - Nome:JOSE");
    for (int i = 0; i < count; ++i)
        log.MostraMensagem(static_cast<short>(i % 8 + 1), text);
}

void BM_LogAppend(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::unique_ptr<Ramalix> board = createBoard();
    double tailSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        window->resize(567, 289);
        auto* box = new LogBox(window.get());
        box->setGeometry(8, 72, 401, 113);
        window->show();
        EventLog log(*board, *box, currentTimeStamp);
        state.ResumeTiming();

        appendLines(log, lines - kTail);
        const auto tailStart = std::chrono::steady_clock::now();
        appendLines(log, kTail);
        tailSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - tailStart).count();

        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["last_1000_per_line"] = benchmark::Counter(tailSeconds / (double(kTail) * state.iterations()));
}

BENCHMARK(BM_LogAppend)->Arg(1'000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogAppend)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogAppend)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Widgets need a display; without one, draw nowhere.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
