// The call record's costs: commits from the board's worker threads, the board with 1,024 busy
// ports with and without the record, the file's size per million calls, and finding a number in a
// million calls (in-process and with bina-history).
//
// bina_record_bench [commits|board|size] ...   (all three by default)
//   commits                     T threads handing B-event passes to the writer for 3 s
//   board [PORTS]               PORTS ports (default 1024) playing a 240 s recording as fast as
//                               they can, record on and off, 3 runs each
//   size [CALLS]                CALLS calls (default 1,000,000) of five events each

#include "bench/bench_calls.h"
#include "bench/board_bench.h"
#include "bench/percentile.h"
#include "dsp/wav.h"
#include "record/call_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using bina::bench::percentile;

using namespace bina;
using Clock = std::chrono::steady_clock;

std::unique_ptr<record::CallRecord> openAt(const QString& path)
{
    QString error;
    auto record = record::CallRecord::open(path, &error);
    if (!record)
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
    return record;
}

// One call's events: ring, caller ID, ring, ring, end.
std::vector<record::NewEvent> callEvents(int port, const QString& number, const QDateTime& start)
{
    const record::CallHandle call = record::CallRecord::newCall();
    record::CallRow state;
    state.boardId = QStringLiteral("bench");
    state.port = port;
    state.startUtc = start;
    std::vector<record::NewEvent> events;
    state.rings = 1;
    events.push_back({call, state, record::EventType::Ring, start});
    state.number = number;
    state.signalling = QStringLiteral("dtmf");
    events.push_back({call, state, record::EventType::CallerId, start.addSecs(1)});
    for (int ring = 2; ring <= 3; ++ring) {
        state.rings = ring;
        events.push_back({call, state, record::EventType::Ring, start.addSecs(5 * ring - 5)});
    }
    state.endUtc = start.addSecs(16);
    events.push_back({call, state, record::EventType::CallEnd, state.endUtc});
    return events;
}

// T threads hand passes of B events to the record the way the board's workers do (appendLater,
// delivery in `then`), one pass every 20 ms each (a paced board's tick) or as fast as they can;
// latency is from the hand-over to `then`, when the board would post the events to the window.
void commits()
{
    std::printf("| worker threads | events per pass | pace | passes/s | events/s committed | commits | hand-over to "
                "delivery median ms | p99 ms | max ms |\n"
                "|---:|---:|---|---:|---:|---:|---:|---:|---:|\n");
    struct Row {
        int threads;
        int batch;
        bool paced;
    };
    for (const Row row :
         {Row{1, 1, true}, Row{15, 1, true}, Row{15, 10, true}, Row{1, 10, false}, Row{15, 10, false}}) {
        QTemporaryDir dir;
        auto record = openAt(dir.filePath(QStringLiteral("calls.sqlite")));
        if (!record)
            return;
        std::atomic<long> commits{0};
        bina::record::Subscription counting =
            record->subscribe([&](const std::vector<record::EventRow>&) { ++commits; });
        std::atomic<bool> stop{false};
        std::mutex timesMutex;
        std::vector<double> times;
        std::atomic<long> passes{0};
        std::vector<std::thread> writers;
        const auto start = Clock::now();
        for (int t = 0; t < row.threads; ++t) {
            writers.emplace_back([&, t] {
                const QDateTime now = QDateTime::currentDateTimeUtc();
                auto next = Clock::now();
                int n = 0;
                while (!stop.load()) {
                    std::vector<record::NewEvent> pass;
                    while (static_cast<int>(pass.size()) < row.batch) {
                        for (record::NewEvent& e : callEvents(t + 1, QString::number(1100000000 + n++), now))
                            pass.push_back(std::move(e));
                    }
                    pass.resize(static_cast<std::size_t>(row.batch));
                    const auto handed = Clock::now();
                    record->appendLater(std::move(pass), [&, handed](const std::vector<record::EventRow>&) {
                        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - handed).count();
                        const std::lock_guard lock(timesMutex);
                        times.push_back(ms);
                    });
                    ++passes;
                    if (row.paced) {
                        next += std::chrono::milliseconds(20);
                        std::this_thread::sleep_until(next);
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stop = true;
        for (std::thread& w : writers)
            w.join();
        record->drain();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("| %d | %d | %s | %.0f | %.0f | %ld | %.3f | %.3f | %.3f |\n", row.threads, row.batch,
                    row.paced ? "20 ms" : "flat out", passes / seconds, passes * row.batch / seconds, commits.load(),
                    percentile(times, 0.5), percentile(times, 0.99), percentile(times, 1.0));
        std::fflush(stdout);
    }
}

struct BoardRun {
    double wallSeconds = 0;
    long delivered = 0;
    std::int64_t events = 0;
};

BoardRun runBoard(const QString& ini, int ports, long expected, bool withRecord)
{
    softboard::SoftBoard::Options options;
    options.settingsPath = ini;
    options.speed = 0;
    const dsp::ReceiverSettings settings = bench::settingsFor(dsp::SimSignalling::Bell202, false);
    options.beforeAudio = [&](softboard::SoftBoard& started) {
        for (int p = 1; p <= ports; ++p)
            bench::configurePort(started, static_cast<short>(p), settings);
    };
    softboard::SoftBoard board(options);
    BoardRun run;
    QObject::connect(&board, &Ramalix::OnCallerId, &board, [&](short, const QString&) {
        if (++run.delivered == expected)
            QCoreApplication::quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [] { QCoreApplication::quit(); });
    timeout.start(120000);
    const std::int64_t before = board.record() ? board.record()->lastEventId() : 0;
    QElapsedTimer clock;
    clock.start();
    if (board.StartRamalix() != 0)
        return run;
    QCoreApplication::exec();
    run.wallSeconds = clock.nsecsElapsed() / 1e9;
    if (withRecord && board.record()) {
        board.record()->drain();
        run.events = board.record()->lastEventId() - before;
    }
    return run;
}

void boardRuns(int ports)
{
    QTemporaryDir dir;
    bench::LineShape shape;
    shape.seconds = 240;
    shape.rotation = {dsp::SimSignalling::Dtmf, dsp::SimSignalling::Bell202, dsp::SimSignalling::Dtmf,
                      dsp::SimSignalling::V23};
    const bench::Line line = bench::buildLine(shape);
    const QString wav = dir.filePath(QStringLiteral("line.wav"));
    if (!dsp::writeWav(wav.toStdString(), line.samples))
        return;
    const long expected = static_cast<long>(line.calls.size()) * ports;
    std::printf(
        "%d ports, each a %.0f s recording of %zu calls, speed 0, one worker per core (%u cores); the clock runs "
        "until every caller ID has reached this thread\n\n",
        ports, line.seconds(), line.calls.size(), std::thread::hardware_concurrency());
    std::printf(
        "| record | run | wall s | caller IDs delivered | events committed (rings, caller IDs, ends) | events/s |\n"
        "|---|---:|---:|---|---:|---:|\n");
    for (const bool withRecord : {true, false, true, false, true, false}) {
        qputenv("BINA_BENCH_RECORD", withRecord ? "file" : "none");
        const QString ini = bench::writeBoardSettings(dir.path(), QStringList(ports, wav));
        static int runNumber[2] = {0, 0};
        static std::int64_t committedBefore = 0;  // the file is the same for every run
        BoardRun run = runBoard(ini, ports, expected, withRecord);
        if (withRecord)
            run.events -= std::exchange(committedBefore, run.events);
        std::printf("| %s | %d | %.3f | %ld / %ld | %lld | %.0f |\n", withRecord ? "file" : "none",
                    ++runNumber[withRecord], run.wallSeconds, run.delivered, expected,
                    static_cast<long long>(run.events), withRecord ? run.events / run.wallSeconds : 0.0);
        std::fflush(stdout);
    }
    qunsetenv("BINA_BENCH_RECORD");
}

void size(std::int64_t calls)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calls.sqlite"));
    auto record = openAt(path);
    if (!record)
        return;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> numbers(0, 99'999);
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-300);
    constexpr int kCallsPerPass = 1000;
    QElapsedTimer clock;
    clock.start();
    for (std::int64_t done = 0; done < calls;) {
        std::vector<record::NewEvent> pass;
        for (int i = 0; i < kCallsPerPass && done < calls; ++i, ++done) {
            const QString number = QStringLiteral("11%1").arg(30000000 + numbers(random) * 7);
            for (record::NewEvent& e : callEvents(static_cast<int>(done % 1024) + 1, number, first.addSecs(done * 25)))
                pass.push_back(std::move(e));
        }
        record->append(std::move(pass));
    }
    const double writeSeconds = clock.nsecsElapsed() / 1e9;
    record.reset();  // the last connection checkpoints the WAL into the file
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    std::printf("%lld calls (5 events each: ring, caller ID, ring, ring, end; 100,000 different numbers), written in "
                "passes of 1,000 calls: %.1f s (%.0f events/s)\n",
                static_cast<long long>(calls), writeSeconds, calls * 5 / writeSeconds);
    std::printf("file: %.1f MB, %.0f bytes per call, %.0f MB per million calls\n\n", bytes / 1e6,
                static_cast<double>(bytes) / calls, static_cast<double>(bytes) / calls * 1e6 / 1e6);

    record = openAt(path);
    std::vector<double> inProcess;
    std::size_t found = 0;
    // Spelled otherwise than stored ("11NNNNNNNN"): found by the number's E.164 key.
    const QString spellings[] = {QStringLiteral("(11) %1"), QStringLiteral("+55 11 %1"), QStringLiteral("0xx11 %1"),
                                 QStringLiteral("011 %1")};
    for (int i = 0; i < 20; ++i) {
        record::CallQuery query;
        query.number = spellings[i % 4].arg(30000000 + numbers(random) * 7);
        query.limit = 50;
        const auto before = Clock::now();
        found += record->findCalls(query).size();
        inProcess.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    std::vector<double> tool;
    const QString history = QCoreApplication::applicationDirPath() + QStringLiteral("/bina-history");
    for (int i = 0; i < 5; ++i) {
        QProcess process;
        const QString number = spellings[(i + 1) % 4].arg(30000000 + numbers(random) * 7);
        const auto before = Clock::now();
        process.start(history,
                      {QStringLiteral("--database"), path, QStringLiteral("list"), QStringLiteral("--number"), number});
        process.waitForFinished(60000);
        tool.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    std::printf("| lookup of one number among %lld calls | median ms | max ms |\n|---|---:|---:|\n",
                static_cast<long long>(calls));
    std::printf("| findCalls(number as \"(11) N\", \"+55 11 N\", \"0xx11 N\" or \"011 N\", limit 50), 20 numbers, %.1f "
                "calls each on average | %.3f | %.3f |\n",
                static_cast<double>(found) / 20, percentile(inProcess, 0.5), percentile(inProcess, 1.0));
    std::printf(
        "| `bina-history list --number` in those spellings (whole program: start, open, query, print), 5 numbers | "
        "%.1f | %.1f |\n",
        percentile(tool, 0.5), percentile(tool, 1.0));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "all";
    if (what == "all" || what == "commits") {
        std::printf("### Passes handed to the record's writer thread (record on its own, WAL, synchronous=NORMAL)\n\n");
        commits();
    }
    if (what == "all" || what == "board") {
        std::printf("\n### The board with busy ports, record on and off\n\n");
        boardRuns(what == "board" && argc > 2 ? std::atoi(argv[2]) : 1024);
    }
    if (what == "all" || what == "size") {
        std::printf("\n### Size and lookups\n\n");
        size(what == "size" && argc > 2 ? std::atoll(argv[2]) : 1'000'000);
    }
    return 0;
}
