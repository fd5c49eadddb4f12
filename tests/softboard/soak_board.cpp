// Soak run: every port of the board on a simulated line at many times real time, until a time or a
// number of identified calls per port is reached. Passes when every event the workers queued
// arrived on the main thread, in the same order per port, and memory stayed flat.
//   bina_soak_board [--seconds S | --minutes M] [--calls N] [--speed X] [--ports P]

#include "board_fixture.h"

#include "component/detection_defaults.h"
#include "component/return_codes.h"
#include "dsp/callerid_types.h"
#include "record/record_types.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

using namespace bina;
using namespace bina::softboard;

namespace {

struct Args {
    double seconds = 60;
    long calls = 0;  // caller IDs per port; 0: run for the time only
    double speed = 500;
    int ports = 4;
};

bool parse(int argc, char** argv, Args& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const double value = std::atof(argv[++i]);
        if (a == "--seconds")
            args.seconds = value;
        else if (a == "--minutes")
            args.seconds = value * 60;
        else if (a == "--calls")
            args.calls = static_cast<long>(value);
        else if (a == "--speed")
            args.speed = value;
        else if (a == "--ports")
            args.ports = static_cast<int>(value);
        else
            return false;
    }
    return args.seconds > 0 && args.speed >= 0 && args.ports >= 1 && args.ports <= kMaxPortCount;
}

// Count and an order-sensitive digest of one port's events, one side of the queue.
struct Tally {
    std::uint64_t count = 0;
    std::uint64_t digest = 1469598103934665603ull;
    std::uint64_t callerIds = 0;

    void add(char kind, const QString& number)
    {
        ++count;
        callerIds += kind == 'C';
        const QByteArray bytes = QByteArray(1, kind) + number.toUtf8() + '\0';
        for (const char c : bytes)
            digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
};

struct SentTally {
    std::mutex mutex;
    Tally tally;
};

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long maxOf(const std::vector<long>& v, std::size_t from, std::size_t to)
{
    return *std::max_element(v.begin() + static_cast<std::ptrdiff_t>(from),
                             v.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Args args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr, "usage: %s [--seconds S | --minutes M] [--calls N] [--speed X] [--ports P]\n", argv[0]);
        return 2;
    }

    testing::BoardFolder folder;
    folder.writeSettings("[board]\nports=" + QByteArray::number(args.ports) + "\n");
    std::vector<std::unique_ptr<SentTally>> sent(args.ports);
    for (auto& s : sent)
        s = std::make_unique<SentTally>();
    std::vector<Tally> received(args.ports);
    long offThread = 0;

    SoftBoard::Options options;
    options.speed = args.speed;
    options.onQueued = [&sent](short port, const bina::record::EventRow& row) {
        const bool ring = row.type == bina::record::EventType::Ring;
        SentTally& s = *sent[port - 1];
        const std::lock_guard lock(s.mutex);
        s.tally.add(ring ? 'R' : 'C', ring ? QString() : bina::record::shownNumber(row.number, row.reason));
    };
    SoftBoard board(options);
    QObject::connect(&board, &Ramalix::OnRing, &app, [&](short port) {
        offThread += QThread::currentThread() != app.thread();
        received[port - 1].add('R', {});
    });
    QObject::connect(&board, &Ramalix::OnCallerId, &app, [&](short port, const QString& number) {
        offThread += QThread::currentThread() != app.thread();
        received[port - 1].add('C', number);
    });

    if (const short started = board.StartRamalix(); started != code::kSuccess) {
        std::fprintf(stderr, "StartRamalix failed: %s\n", qPrintable(testing::messageFor(board, started)));
        return 1;
    }
    // Odd ports listen for DTMF, even ones for MFP; all for FSK, so every kind of call is decoded.
    for (short port = 1; port <= args.ports; ++port) {
        short signalling = port % 2 == 0 ? 1 : 0;
        short fskPort = port;
        if (bina::detection::idleSettings(board, port, signalling, {.callerIdRings = 0}) != code::kSuccess ||
            board.EnableFskDetection(fskPort, 1, 0) != code::kSuccess || board.IdleStart(port) != code::kSuccess) {
            std::fprintf(stderr, "setting up port %d failed\n", port);
            return 1;
        }
    }

    std::vector<long> rss;
    QElapsedTimer clock;
    clock.start();
    const auto enoughCalls = [&] {
        return args.calls > 0 && std::all_of(received.begin(), received.end(), [&](const Tally& t) {
                   return t.callerIds >= static_cast<std::uint64_t>(args.calls);
               });
    };
    while (clock.elapsed() < args.seconds * 1000 && !enoughCalls()) {
        testing::waitFor([] { return false; }, 250);
        rss.push_back(residentKb());
    }
    const double ranSeconds = clock.elapsed() / 1000.0;

    // Off-hook no new call comes; then whatever was queued must all arrive.
    for (short port = 1; port <= args.ports; ++port)
        board.PickUp(port, 0);
    const auto sentNow = [&](int i) {
        const std::lock_guard lock(sent[i]->mutex);
        return sent[i]->tally;
    };
    const auto settled = [&] {
        for (int i = 0; i < args.ports; ++i) {
            if (sentNow(i).count != received[i].count)
                return false;
        }
        return true;
    };
    std::uint64_t lastTotal = ~0ull;
    bool quiet = false;
    for (int round = 0; round < 120 && !quiet; ++round) {
        testing::waitFor([] { return false; }, 500);
        std::uint64_t total = 0;
        for (int i = 0; i < args.ports; ++i)
            total += sentNow(i).count;
        quiet = settled() && total == lastTotal;
        lastTotal = total;
    }
    board.EndRamalix();

    bool ok = quiet && offThread == 0;
    std::printf("soak: %.1f s at speed %g, %d ports\n", ranSeconds, args.speed, args.ports);
    std::printf("%6s %10s %10s %12s %8s\n", "port", "sent", "received", "caller IDs", "order");
    for (int i = 0; i < args.ports; ++i) {
        const Tally s = sentNow(i);
        const Tally& r = received[i];
        const bool same = s.count == r.count && s.digest == r.digest;
        ok = ok && same && r.callerIds > 0;
        std::printf("%6d %10llu %10llu %12llu %8s\n", i + 1, static_cast<unsigned long long>(s.count),
                    static_cast<unsigned long long>(r.count), static_cast<unsigned long long>(r.callerIds),
                    same ? "same" : "DIFFERS");
    }
    if (offThread)
        std::printf("events delivered off the main thread: %ld\n", offThread);
    if (!quiet)
        std::printf("the queue never drained after the lines went quiet\n");

    if (rss.size() >= 10) {
        const std::size_t tenth = rss.size() / 10;
        const long first = maxOf(rss, 0, tenth);
        const long last = maxOf(rss, rss.size() - tenth, rss.size());
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's quarantine grows for a while by design; LeakSanitizer judges leaks here.
        std::printf("memory (KB): first tenth %ld, last tenth %ld (not judged under AddressSanitizer)\n", first, last);
#else
        // A little slack for allocator noise; a queue or a leak that grows with the calls is far more.
        const long allowed = first + std::max(16L * 1024, first / 10);
        std::printf("memory (KB): first tenth %ld, last tenth %ld, allowed %ld\n", first, last, allowed);
        ok = ok && last <= allowed;
#endif
    }
    std::printf("%s\n", ok ? "soak: passed" : "soak: FAILED");
    return ok ? 0 : 1;
}
