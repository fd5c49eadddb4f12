// Synthetic boards for bina-collector's benchmarks: BOARDS MQTT 5 connections sharing PORTS ports,
// each port taking calls at random (a ring, the caller ID, more rings, then answered and hung up,
// or missed), published as bina-board publishes them (its payload, QoS 1) at the pace of real
// calls times --speed (0: as fast as the broker takes them). Each board answers EventsAfter from
// what it has published, as a board answers from its record, so a collector that lost events can
// read them back. Once everything is out and acknowledged, OUT/sent.tsv holds board, id, call
// and type of each event; it then goes on answering until SIGTERM or SIGINT.
//
//   bina_collector_load --broker mqtt://127.0.0.1:PORT --out DIR [--boards 32] [--ports 10000]
//       [--seconds 120] [--calls-per-port-hour 30] [--speed 1] [--seed 1]

#include "component/remote/remote_protocol.h"
#include "publish/mqtt_client.h"
#include "publish/payloads.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bina;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<bool> stopping{false};

struct Options {
    QString broker;
    QString out;
    int boards = 32;
    int ports = 10000;
    double seconds = 120;
    double callsPerPortHour = 30;
    double speed = 1;
    unsigned seed = 1;
};

// One event of the plan: when (seconds of line time), where, and the call as it stands after it.
struct Planned {
    double at = 0;
    int board = 0;
    int port = 0;
    std::int64_t call = 0;  // the board's call id
    record::EventType type = record::EventType::Ring;
    int rings = 0;
    int caller = -1;  // index into the callers; -1 before the caller ID or when withheld
    bool withheld = false;
    bool answered = false;
    std::int64_t id = 0;  // the board's event id, in time order
};

struct Caller {
    QString national, e164;
    numbers::Kind kind;
};

std::vector<Caller> makeCallers(std::mt19937& random, int count)
{
    std::uniform_int_distribution<int> area(11, 99), digits(0, 9), mobile(0, 1);
    std::vector<Caller> callers;
    for (int i = 0; i < count; ++i) {
        const bool cell = mobile(random) == 1;
        QString national = QString::number(area(random)) + (cell ? QStringLiteral("9") : QString());
        national += QString::number(cell ? 8 : 3);
        for (int d = 0; d < 7; ++d)
            national += QString::number(digits(random));
        callers.push_back({national, QStringLiteral("+55") + national, cell ? numbers::Kind::Mobile : numbers::Kind::Fixed});
    }
    return callers;
}

// Every port's calls over the run, as events sorted by time with each board's ids in that order.
std::vector<Planned> plan(const Options& o, std::mt19937& random, int callerCount)
{
    std::vector<Planned> events;
    std::vector<std::int64_t> nextCall(std::size_t(o.boards), 1);
    std::exponential_distribution<double> arrival(o.callsPerPortHour / 3600.0);
    std::uniform_int_distribution<int> ringCount(1, 5), who(0, callerCount - 1);
    std::uniform_real_distribution<double> talk(20, 120), chance(0, 1);
    for (int p = 0; p < o.ports; ++p) {
        const int board = p % o.boards;
        const int port = p / o.boards + 1;
        double t = arrival(random);
        while (t < o.seconds) {
            Planned e{t, board, port, nextCall[std::size_t(board)]++};
            const bool withheld = chance(random) < 0.05;
            const int caller = withheld ? -1 : who(random);
            const int rings = ringCount(random);
            const bool answered = chance(random) < 0.7;
            auto add = [&](double at, record::EventType type) {
                e.at = at;
                e.type = type;
                events.push_back(e);
            };
            e.rings = 1;
            add(t, record::EventType::Ring);
            e.caller = caller;
            e.withheld = withheld;
            add(t + 1.2, record::EventType::CallerId);
            double at = t;
            for (int r = 2; r <= rings; ++r) {
                at = t + 6.0 * (r - 1);
                e.rings = r;
                add(at, record::EventType::Ring);
            }
            if (answered) {
                add(at + 2, record::EventType::Answer);
                e.answered = true;
                at += 2 + talk(random);
                add(at, record::EventType::HangUp);
                add(at + 0.05, record::EventType::CallEnd);
            } else {
                at += 6;
                add(at, record::EventType::CallEnd);
                add(at, record::EventType::Missed);
            }
            t = at + 1 + arrival(random);
        }
    }
    std::erase_if(events, [&](const Planned& e) { return e.at >= o.seconds; });
    std::stable_sort(events.begin(), events.end(), [](const Planned& a, const Planned& b) { return a.at < b.at; });
    std::vector<std::int64_t> nextId(std::size_t(o.boards), 1);
    for (Planned& e : events)
        e.id = nextId[std::size_t(e.board)]++;
    return events;
}

QString boardName(int board)
{
    return QStringLiteral("b%1").arg(board + 1, 2, 10, QLatin1Char('0'));
}

// One synthetic board: its connection and the payloads it has published, which it hands back as
// its record would.
class Board {
public:
    Board(const Options& o, int index) : name_(boardName(index)), prefix_(QStringLiteral("bina/") + name_)
    {
        publish::MqttConnectOptions options;
        QString error;
        publish::parseBrokerUrl(o.broker, &options.settings.broker, &error);
        options.settings.configured = true;
        options.settings.clientId = QStringLiteral("bina-") + name_;
        options.settings.topicPrefix = prefix_;
        options.reconnectMinMs = 200;
        options.reconnectMaxMs = 1000;
        client_ = std::make_unique<publish::MqttClient>(
            options, [this](const QString& line) { std::fprintf(stderr, "%s: %s\n", qPrintable(name_), qPrintable(line)); });
        client_->onMessage([this](const publish::MqttMessage& m) { asked(m); });
        client_->subscribe(remote::Topics(prefix_).query, 1);
    }
    bool start(QString* error) { return client_->start(error); }
    void stop() { client_->stop(); }
    bool connected() const { return client_->isConnected(); }
    int unacknowledged() const { return client_->unacknowledged(); }
    const QString& name() const { return name_; }

    void publish(const Planned& e, const std::vector<Caller>& callers)
    {
        record::EventRow row;
        row.id = e.id;
        row.callId = e.call;
        row.boardId = name_;
        row.port = e.port;
        row.timeUtc = QDateTime::currentDateTimeUtc();
        row.type = e.type;
        row.rings = e.rings;
        row.answered = e.answered;
        row.signalling = e.caller >= 0 || e.withheld ? QStringLiteral("fsk") : QString();
        if (e.withheld) {
            row.reason = QStringLiteral("private");
        } else if (e.caller >= 0) {
            const Caller& c = callers[std::size_t(e.caller)];
            row.number = c.national;
            row.national = c.national;
            row.e164 = c.e164;
            row.kind = c.kind;
        }
        publish::MqttMessage message;
        message.topic = publish::eventTopic(prefix_, e.port);
        message.payload = publish::eventPayload(row);
        message.qos = 1;
        {
            std::lock_guard lock(mutex_);
            published_.push_back(message.payload);
        }
        client_->publish(message);
    }

    std::int64_t readBacks() const { return readBacks_; }
    std::int64_t eventsAgain() const { return eventsAgain_; }

private:
    // A board's answer limits: 500 events and 256 KiB a reply.
    void asked(const publish::MqttMessage& m)
    {
        QString error;
        const std::optional<remote::Request> request = remote::decodeRequest(m.payload, &error);
        if (!request || request->operation != remote::Operation::EventsAfter || m.properties.responseTopic.isEmpty())
            return;
        const std::int64_t after = remote::idField(request->arguments, remote::key::after).value_or(0);
        const int limit = std::clamp(remote::int32Field(request->arguments, remote::key::limit).value_or(500), 1, 500);
        remote::Reply reply;
        reply.events.emplace();
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            qsizetype bytes = 0;
            for (std::size_t i = std::size_t(after); i < published_.size(); ++i) {
                if (int(reply.events->size()) >= limit || bytes + published_[i].size() > 256 * 1024) {
                    more = true;
                    break;
                }
                bytes += published_[i].size() + 1;
                reply.events->push_back(published_[i]);
            }
        }
        reply.values.insert(remote::key::more, more);
        ++readBacks_;
        eventsAgain_ += std::int64_t(reply.events->size());
        publish::MqttMessage answer;
        answer.topic = m.properties.responseTopic;
        answer.payload = remote::encodeReply(reply);
        answer.qos = 1;
        answer.properties.correlationData = m.properties.correlationData;
        client_->publish(answer);
    }

    QString name_, prefix_;
    std::unique_ptr<publish::MqttClient> client_;
    std::mutex mutex_;
    std::vector<QByteArray> published_;  // the payload of id i + 1 at i
    std::atomic<std::int64_t> readBacks_{0}, eventsAgain_{0};
};

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--broker")
            o->broker = QString::fromUtf8(value);
        else if (key == "--out")
            o->out = QString::fromUtf8(value);
        else if (key == "--boards")
            o->boards = std::atoi(value);
        else if (key == "--ports")
            o->ports = std::atoi(value);
        else if (key == "--seconds")
            o->seconds = std::atof(value);
        else if (key == "--calls-per-port-hour")
            o->callsPerPortHour = std::atof(value);
        else if (key == "--speed")
            o->speed = std::atof(value);
        else if (key == "--seed")
            o->seed = unsigned(std::atoi(value));
        else
            return false;
    }
    return !o->broker.isEmpty() && !o->out.isEmpty() && o->boards > 0 && o->ports >= o->boards &&
           o->seconds > 0 && o->callsPerPortHour > 0 && o->speed >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: %s --broker URL --out DIR [--boards N] [--ports N] [--seconds S] "
                             "[--calls-per-port-hour R] [--speed X] [--seed N]\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = true; });
    std::signal(SIGINT, [](int) { stopping = true; });
    std::mt19937 random(o.seed);
    const std::vector<Caller> callers = makeCallers(random, 100000);
    const std::vector<Planned> events = plan(o, random, int(callers.size()));

    std::vector<std::unique_ptr<Board>> boards;
    for (int b = 0; b < o.boards; ++b) {
        boards.push_back(std::make_unique<Board>(o, b));
        QString error;
        if (!boards.back()->start(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    const Clock::time_point connectBy = Clock::now() + 20s;
    while (!std::all_of(boards.begin(), boards.end(), [](const auto& b) { return b->connected(); })) {
        if (Clock::now() > connectBy) {
            std::fprintf(stderr, "the boards did not connect\n");
            return 1;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::printf("plan: %zu events of %d boards, %d ports, %.0f s of line time at x%g\n", events.size(), o.boards,
                o.ports, o.seconds, o.speed);
    std::fflush(stdout);

    const Clock::time_point start = Clock::now();
    for (const Planned& e : events) {
        if (stopping)
            break;
        if (o.speed > 0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(e.at / o.speed)));
        boards[std::size_t(e.board)]->publish(e, callers);
    }
    while (!stopping && std::any_of(boards.begin(), boards.end(), [](const auto& b) { return b->unacknowledged() > 0; }))
        std::this_thread::sleep_for(10ms);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();

    QFile sent(o.out + QStringLiteral("/sent.tsv"));
    if (!sent.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sent.fileName()));
        return 1;
    }
    std::int64_t calls = 0;
    for (const Planned& e : events) {
        sent.write(QStringLiteral("%1\t%2\t%3\t%4\n")
                       .arg(boards[std::size_t(e.board)]->name())
                       .arg(e.id)
                       .arg(e.call)
                       .arg(record::eventTypeName(e.type))
                       .toUtf8());
        if (e.type == record::EventType::Ring && e.rings == 1)
            ++calls;
    }
    sent.close();
    std::printf("published: %zu events, %lld calls in %.2f s (%.0f events/s offered)\n", events.size(),
                static_cast<long long>(calls), took, double(events.size()) / took);
    std::fflush(stdout);

    while (!stopping)
        std::this_thread::sleep_for(50ms);
    std::int64_t readBacks = 0, again = 0;
    for (const auto& b : boards) {
        readBacks += b->readBacks();
        again += b->eventsAgain();
        b->stop();
    }
    std::printf("read back: %lld questions answered, %lld events sent again\n", static_cast<long long>(readBacks),
                static_cast<long long>(again));
    return 0;
}
