// Webhooks, measured against the tests' receiver (Python's http.server, started here):
//
//   bina_webhook_bench latency [EVENTS]          caller IDs committed to the record one at a time,
//       50 ms apart: from the commit to the receiver's stamp of the request (median, p99).
//   bina_webhook_bench outage [PORTS] [MINUTES]  the receiver answering 503 while PORTS busy lines
//       (a call every 20 s per port) go on for MINUTES of line time, committed faster than real
//       time; then the backlog of caller IDs and how long it takes to drain once it answers 200.

#include "bench/busy_line_call.h"
#include "bench/percentile.h"
#include "publish/webhook_outbox.h"
#include "record/call_record.h"

#include "webhook_receiver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace bina;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<record::CallRecord> record;
    std::unique_ptr<test::WebhookReceiver> receiver;
    std::unique_ptr<publish::WebhookOutbox> outbox;

    bool start()
    {
        QString error;
        record = record::CallRecord::open(dir.filePath(QStringLiteral("calls.sqlite")), &error);
        if (!record) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return false;
        }
        receiver = std::make_unique<test::WebhookReceiver>(dir.path());
        if (receiver->port() <= 0) {
            std::fprintf(stderr, "no receiver\n");
            return false;
        }
        publish::WebhookOutbox::Options options;
        options.settings.name = QStringLiteral("bench");
        options.settings.url = QUrl(QStringLiteral("http://127.0.0.1:%1/bina").arg(receiver->port()));
        options.settings.events = {QStringLiteral("callerid")};
        options.retryDoublings = 1;  // 1 s, then 2 s
        options.log = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); };
        outbox = std::make_unique<publish::WebhookOutbox>(*record, options);
        if (!outbox->start(&error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return false;
        }
        return true;
    }
};

int latency(int events)
{
    Setup s;
    if (!s.start())
        return 1;
    std::vector<double> committedAt;  // seconds since the epoch
    for (int i = 0; i < events; ++i) {
        std::vector<record::NewEvent> call = bench::busyLineCall(1 + i % 16, QDateTime::currentDateTimeUtc());
        call.resize(1);  // its caller ID
        s.record->append(std::move(call));
        committedAt.push_back(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        std::this_thread::sleep_for(50ms);
    }
    const Clock::time_point end = Clock::now();
    while (s.receiver->delivered().size() < std::size_t(events) && Clock::now() - end < 60s)
        std::this_thread::sleep_for(20ms);
    const auto got = s.receiver->delivered();
    std::vector<double> ms;
    for (std::size_t i = 0; i < got.size() && i < committedAt.size(); ++i)
        ms.push_back((got[i].receivedAt - committedAt[i]) * 1000.0);
    std::printf("| %d | %zu | %.2f | %.2f | %.2f |\n", events, got.size(), bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.99), bench::percentile(ms, 1.0));
    return got.size() == std::size_t(events) ? 0 : 1;
}

int outage(int ports, int minutes)
{
    Setup s;
    if (!s.start())
        return 1;
    s.receiver->answer(503);
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    const Clock::time_point start = Clock::now();
    int callerIds = 0;
    for (int second = 0; second < minutes * 60; ++second) {
        std::vector<record::NewEvent> pass;
        for (int p = 1; p <= ports; ++p) {
            if ((second + p) % 20 == 0) {
                for (record::NewEvent& e : bench::busyLineCall(p, t0.addSecs(second)))
                    pass.push_back(std::move(e));
                ++callerIds;
            }
        }
        s.record->append(std::move(pass));
    }
    const Clock::time_point written = Clock::now();
    const std::int64_t events = s.record->lastEventId();
    s.receiver->answer(200);
    const Clock::time_point back = Clock::now();
    while (s.outbox->counters().cursor < events && Clock::now() - back < 900s)
        std::this_thread::sleep_for(20ms);
    const Clock::time_point drained = Clock::now();
    const std::size_t delivered = s.receiver->delivered().size();
    std::printf("| %d | %d min (committed in %.1f s) | %lld events, %d caller IDs | %.1f | %.0f | %zu |\n", ports,
                minutes, seconds(written - start), static_cast<long long>(events), callerIds,
                seconds(drained - back), double(callerIds) / seconds(drained - back), delivered);
    return delivered >= std::size_t(callerIds) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto number = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    if (mode == "latency")
        return latency(number(2, 200));
    if (mode == "outage")
        return outage(number(2, 256), number(3, 60));
    std::fprintf(stderr, "usage: bina_webhook_bench latency [EVENTS] | outage [PORTS] [MINUTES]\n");
    return 2;
}
