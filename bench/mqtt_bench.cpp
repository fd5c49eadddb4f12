// MQTT publishing, measured on a private mosquitto (started here, as the tests do):
//
//   bina_mqtt_bench throughput [PORTS] [EVENTS]   events committed to the record as fast as it
//       takes them (one transaction per pass of the ports, as the board's workers commit) through
//       the outbox and the broker to a subscriber: events per second end to end.
//   bina_mqtt_bench outage [PORTS] [MINUTES]      the broker down while PORTS busy lines (a call
//       every 20 s per port: caller ID, 4 rings, end, missed) go on for MINUTES of line time, committed
//       faster than real time; then the backlog, and how long it takes to drain once it is back.
//   bina_mqtt_bench latency [PORTS]               the real SoftBoard at real time on recordings,
//       [mqtt] set: from the block holding the end of a caller-ID signal to the subscriber's
//       receipt of its event (median, p99).

#include "bench/bench_calls.h"
#include "bench/busy_line_call.h"
#include "bench/board_bench.h"
#include "bench/latency_lines.h"
#include "bench/percentile.h"
#include "component/softboard/worker_pool.h"
#include "dsp/port_receiver.h"
#include "dsp/wav.h"
#include "publish/mqtt_outbox.h"
#include "record/call_record.h"

#include "broker_settings.h"
#include "mosquitto_broker.h"
#include "mqtt_subscriber.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

using bina::bench::percentile;

using namespace bina;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A subscriber that only counts event ids (distinct) and stamps when each first arrived.
class Counter {
public:
    explicit Counter(const test::MosquittoBroker& broker, const std::string& topic)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new("bina-bench-counter", false, this);
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_username_pw_set(mosq_, broker.user().c_str(), broker.password().c_str());
        topic_ = topic;
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Counter*>(self)->topic_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Counter*>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* m) { static_cast<Counter*>(self)->heard(m); });
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect_async(mosq_, "127.0.0.1", broker.port(), 30);
        mosquitto_loop_start(mosq_);
        while (!subscribed_)
            std::this_thread::sleep_for(10ms);
    }
    ~Counter()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    std::size_t distinct() const
    {
        std::lock_guard lock(mutex_);
        return firstAt_.size();
    }
    std::size_t received() const { return received_; }
    // Called for each new id with the payload, on the client's thread.
    std::function<void(const QJsonObject&, Clock::time_point)> onFirst;

private:
    void heard(const mosquitto_message* m)
    {
        const Clock::time_point now = Clock::now();
        ++received_;
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray(static_cast<const char*>(m->payload), m->payloadlen)).object();
        const qint64 id = o.value(QStringLiteral("id")).toInteger();
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = firstAt_.emplace(id, now).second;
        }
        if (first && onFirst)
            onFirst(o, now);
    }

    mosquitto* mosq_ = nullptr;
    std::string topic_;
    std::atomic<bool> subscribed_{false};
    std::atomic<std::size_t> received_{0};
    mutable std::mutex mutex_;
    std::map<qint64, Clock::time_point> firstAt_;
};

publish::MqttOutbox::Options outboxOptions(const test::MosquittoBroker& broker, int ports)
{
    publish::MqttOutbox::Options o;
    o.settings =
        test::brokerSettings(broker, broker.user(), QStringLiteral("bina-bench"), QStringLiteral("bina/bench"));
    o.portCount = ports;
    o.reconnectMinMs = 200;
    o.reconnectMaxMs = 1000;
    o.log = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); };
    return o;
}

struct Setup {
    // Persistence keeps the counter's session (and what is queued for it) across the outage.
    test::MosquittoBroker broker;
    QTemporaryDir dir;
    std::unique_ptr<record::CallRecord> record;
    bool ok()
    {
        if (!broker.problem().empty()) {
            std::fprintf(stderr, "no broker: %s\n", broker.problem().c_str());
            return false;
        }
        QString error;
        record = record::CallRecord::open(dir.filePath(QStringLiteral("calls.sqlite")), &error);
        if (!record)
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return record != nullptr;
    }
};

// The broker, the record, a counting subscriber and the outbox, connected.
struct Publishing : Setup {
    std::unique_ptr<Counter> counter;
    std::unique_ptr<publish::MqttOutbox> outbox;
    bool start(int ports)
    {
        if (!ok())
            return false;
        counter = std::make_unique<Counter>(broker, "bina/bench/port/+/event");
        outbox = std::make_unique<publish::MqttOutbox>(*record, outboxOptions(broker, ports));
        QString error;
        if (!outbox->start(&error))
            return false;
        while (!outbox->counters().connected)
            std::this_thread::sleep_for(10ms);
        return true;
    }
};

int throughput(int ports, int events)
{
    Publishing s;
    if (!s.start(ports))
        return 1;
    Counter& counter = *s.counter;
    publish::MqttOutbox& outbox = *s.outbox;
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    const Clock::time_point start = Clock::now();
    int committed = 0;
    int pass = 0;
    while (committed < events) {
        // One pass of the ports: one call's events on each of a slice of them.
        std::vector<record::NewEvent> batch;
        for (int p = 0; p < ports && committed + int(batch.size()) < events; p += 16) {
            const int port = 1 + (p + pass) % ports;
            for (record::NewEvent& e : bench::busyLineCall(port, t0.addSecs(pass)))
                batch.push_back(std::move(e));
        }
        committed += int(batch.size());
        s.record->append(std::move(batch));
        ++pass;
    }
    const Clock::time_point appended = Clock::now();
    const auto total = std::size_t(s.record->lastEventId());
    while (counter.distinct() < total && Clock::now() - appended < 120s)
        std::this_thread::sleep_for(5ms);
    const Clock::time_point done = Clock::now();
    std::printf("| %d | %zu | %.2f | %.2f | %.0f | %.0f | %zu |\n", ports, total, seconds(appended - start),
                seconds(done - start), double(total) / seconds(appended - start),
                double(counter.distinct()) / seconds(done - start), counter.received() - counter.distinct());
    outbox.stop();
    return counter.distinct() == total ? 0 : 1;
}

int outage(int ports, int minutes)
{
    Publishing s;
    if (!s.start(ports))
        return 1;
    Counter& counter = *s.counter;
    publish::MqttOutbox& outbox = *s.outbox;
    s.broker.stop();
    while (outbox.counters().connected)
        std::this_thread::sleep_for(10ms);
    // MINUTES of line time: every port takes a call every 20 s; each worker pass commits 1 s of line.
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    const Clock::time_point start = Clock::now();
    for (int second = 0; second < minutes * 60; ++second) {
        std::vector<record::NewEvent> pass;
        for (int p = 1; p <= ports; ++p) {
            if ((second + p) % 20 == 0)
                for (record::NewEvent& e : bench::busyLineCall(p, t0.addSecs(second)))
                    pass.push_back(std::move(e));
        }
        s.record->append(std::move(pass));
    }
    const Clock::time_point written = Clock::now();
    const std::int64_t backlog = s.record->lastEventId() - s.record->cursor(QStringLiteral("mqtt"));
    const qint64 bytes =
        QFileInfo(s.record->path()).size() + QFileInfo(s.record->path() + QStringLiteral("-wal")).size();
    if (!s.broker.start())
        return 1;
    const Clock::time_point back = Clock::now();
    Clock::time_point connected = back;
    while (!outbox.counters().connected && Clock::now() - back < 60s)
        std::this_thread::sleep_for(1ms);
    connected = Clock::now();
    const auto total = std::size_t(s.record->lastEventId());
    while ((counter.distinct() < total || outbox.counters().cursor < s.record->lastEventId()) &&
           Clock::now() - back < 600s)
        std::this_thread::sleep_for(5ms);
    const Clock::time_point drained = Clock::now();
    std::printf("| %d | %d min (committed in %.1f s) | %lld | %.1f MB | %.2f | %.2f | %.0f | %zu |\n", ports, minutes,
                seconds(written - start), static_cast<long long>(backlog), double(bytes) / 1e6,
                seconds(connected - back), seconds(drained - connected), double(backlog) / seconds(drained - connected),
                counter.distinct());
    outbox.stop();
    return counter.distinct() == total ? 0 : 1;
}

int latency(int argc, char** argv, int ports)
{
    QCoreApplication app(argc, argv);
    Setup s;
    if (!s.broker.problem().empty())
        return 1;
    dsp::PortReceiver::warmUp();
    constexpr int kCallsPerPort = 10;
    constexpr double kInterval = 5.0;
    bench::LatencyLines made;
    if (!bench::makeLatencyLines(s.dir.path(), ports, kCallsPerPort, kInterval, &made))
        return 1;
    const std::vector<bench::Line>& lines = made.lines;
    const std::vector<dsp::SimSignalling>& kindOf = made.kindOf;
    const std::vector<std::vector<std::int64_t>>& detectedAt = made.detectedAt;
    softboard::SoftBoard::Options options;
    options.settingsPath = bench::writeBoardSettings(s.dir.path(), made.wavs);
    {
        QFile file(options.settingsPath);
        file.open(QIODevice::Append);
        QTextStream out(&file);
        out << "[record]\ndatabase=" << s.dir.path() << "/calls.sqlite\n"
            << "[mqtt]\nurl=" << QString::fromStdString(s.broker.url())
            << "\ntopic_prefix=bina/bench\nusername=" << QString::fromStdString(s.broker.user())
            << "\npassword_file=" << QString::fromStdString(s.broker.passwordFileFor(s.broker.user())) << "\n";
    }
    options.speed = 1.0;
    softboard::SoftBoard board(options);

    Clock::time_point origin;
    std::mutex mutex;
    std::vector<std::size_t> received(std::size_t(ports), 0);
    std::map<dsp::SimSignalling, std::vector<double>> latencyMs, fromRecognitionMs;
    long wrong = 0;
    long expected = 0;
    for (const bench::Line& line : lines)
        expected += long(line.calls.size());
    const auto handedAt = [&origin](std::int64_t sample) {
        const std::int64_t block = (sample - 1) / static_cast<std::int64_t>(bench::kBlockSamples);
        return origin + std::chrono::microseconds(block * softboard::WorkerPool::kBlockMs * 1000);
    };
    Counter counter(s.broker, "bina/bench/port/+/event");
    std::atomic<long> total{0};
    counter.onFirst = [&](const QJsonObject& o, Clock::time_point now) {
        if (o.value(QStringLiteral("type")).toString() != QLatin1String("callerid"))
            return;
        std::lock_guard lock(mutex);
        const auto p = std::size_t(o.value(QStringLiteral("port")).toInt() - 1);
        if (p >= lines.size())
            return;
        std::size_t& k = received[p];
        if (k >= lines[p].calls.size() ||
            o.value(QStringLiteral("number")).toString().toStdString() != lines[p].calls[k].call.number)
            ++wrong;
        else {
            const auto ms = [&](std::int64_t sample) {
                return std::chrono::duration<double, std::milli>(now - handedAt(sample)).count();
            };
            latencyMs[kindOf[p]].push_back(ms(std::int64_t(lines[p].calls[k].callerIdEnd)));
            if (detectedAt[p][k] > 0)
                fromRecognitionMs[kindOf[p]].push_back(ms(detectedAt[p][k]));
        }
        ++k;
        if (++total == expected)
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    // The same calls on the window's side (OnCallerId on this thread), to tell the broker's part.
    std::vector<std::size_t> shown(std::size_t(ports), 0);
    std::vector<double> windowMs;
    QObject::connect(&board, &Ramalix::OnCallerId, &board, [&](short port, const QString&) {
        const auto p = std::size_t(port - 1);
        std::size_t& k = shown[p];
        if (k < lines[p].calls.size() && detectedAt[p][k] > 0)
            windowMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - handedAt(detectedAt[p][k])).count());
        ++k;
    });
    if (board.StartRamalix() != 0) {
        short code = 1;
        TextBuffer text{};
        board.GetReturnMessage(code, text);
        std::fprintf(stderr, "StartRamalix failed\n");
        return 1;
    }
    origin = Clock::now();
    for (int p = 0; p < ports; ++p)
        bench::configurePort(board, short(p + 1), bench::settingsFor(kindOf[p], false), 0);
    QTimer::singleShot(int((kCallsPerPort * kInterval + 20) * 1000), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    board.EndRamalix();
    std::lock_guard lock(mutex);
    std::printf(
        "%d ports at real time, %ld of %ld caller-ID events received by the subscriber, %ld wrong\n\n"
        "| signalling | calls | from signal end: median / p99 / max ms | from recognition: median / p99 / max ms |\n"
        "|---|---:|---|---|\n",
        ports, total.load(), expected, wrong);
    std::vector<double> all, allRecognition;
    for (dsp::SimSignalling kind : bench::kLatencyKinds) {
        const auto& v = latencyMs[kind];
        const auto& r = fromRecognitionMs[kind];
        all.insert(all.end(), v.begin(), v.end());
        allRecognition.insert(allRecognition.end(), r.begin(), r.end());
        std::printf("| %s | %zu | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f |\n", bench::signallingName(kind), v.size(),
                    bench::percentile(v, 0.5), bench::percentile(v, 0.99), bench::percentile(v, 1.0),
                    bench::percentile(r, 0.5), bench::percentile(r, 0.99), bench::percentile(r, 1.0));
    }
    std::printf("| all | %zu | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f |\n", all.size(), bench::percentile(all, 0.5),
                bench::percentile(all, 0.99), bench::percentile(all, 1.0), bench::percentile(allRecognition, 0.5),
                bench::percentile(allRecognition, 0.99), bench::percentile(allRecognition, 1.0));
    std::printf("| window's OnCallerId, same run | %zu | | %.1f / %.1f / %.1f |\n", windowMs.size(),
                bench::percentile(windowMs, 0.5), bench::percentile(windowMs, 0.99), bench::percentile(windowMs, 1.0));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto number = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    if (mode == "throughput")
        return throughput(number(2, 1024), number(3, 100000));
    if (mode == "outage")
        return outage(number(2, 256), number(3, 10));
    if (mode == "latency")
        return latency(argc, argv, number(2, 100));
    std::fprintf(stderr,
                 "usage: bina_mqtt_bench throughput [PORTS] [EVENTS] | outage [PORTS] [MINUTES] | latency [PORTS]\n");
    return 2;
}
