#include "publish/mqtt_outbox.h"

#include "publish/payloads.h"
#include "record/call_record.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace bina::publish {

namespace {

struct PortState {
    LineState line = LineState::Idle;
    bool monitored = false;
    bool dirty = true;  // to be published (all are at the first connect)
};

}  // namespace

struct MqttOutbox::State {
    record::CallRecord& record;
    Options options;
    std::unique_ptr<MqttClient> client;
    record::Subscription subscription;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool sayOnline = false;             // (re)connected: status and every state again
    std::int64_t newest = 0;            // newest id the record told about
    std::deque<std::int64_t> inFlight;  // handed to the client, oldest first
    std::set<std::int64_t> acked;       // acknowledged, not yet at the front of inFlight
    std::int64_t acknowledged = 0;
    std::int64_t cursor = 0;
    std::vector<PortState> ports;

    State(record::CallRecord& r, Options o) : record(r), options(std::move(o)) {}

    QString prefix() const { return options.settings.topicPrefix; }

    MqttMessage status(const char* text) const
    {
        return MqttMessage{statusTopic(prefix()), QByteArray(text), 1, true, {}};
    }

    void heard(const std::vector<record::EventRow>& rows)
    {
        {
            std::lock_guard lock(mutex);
            for (const record::EventRow& row : rows) {
                newest = std::max(newest, row.id);
                if (row.port >= 1 && row.port <= int(ports.size())) {
                    PortState& port = ports[row.port - 1];
                    const LineState next = stateAfter(port.line, row.type);
                    port.dirty = port.dirty || next != port.line;
                    port.line = next;
                }
            }
        }
        wake.notify_one();
    }

    void acknowledge(std::int64_t id)
    {
        {
            std::lock_guard lock(mutex);
            acked.insert(id);
            ++acknowledged;
        }
        wake.notify_one();
    }

    // The thread: hands events to the client while there is room, moves the cursor as the
    // acknowledgements come, publishes states that changed.
    void run()
    {
        std::int64_t queuedUpTo = cursor;
        std::int64_t written = cursor;
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait_for(lock, std::chrono::milliseconds(500), [&] {
                return stopping || sayOnline || (!inFlight.empty() && acked.count(inFlight.front())) ||
                       (newest > queuedUpTo && int(inFlight.size()) < options.window) ||
                       (client->isConnected() &&
                        std::any_of(ports.begin(), ports.end(), [](const PortState& p) { return p.dirty; }));
            });
            while (!inFlight.empty() && acked.erase(inFlight.front())) {
                cursor = inFlight.front();
                inFlight.pop_front();
            }
            const std::int64_t done = cursor;
            const bool online = std::exchange(sayOnline, false);
            if (online) {
                for (PortState& p : ports)
                    p.dirty = true;
            }
            std::vector<MqttMessage> states;
            if (client->isConnected()) {
                for (std::size_t i = 0; i < ports.size(); ++i) {
                    if (ports[i].dirty) {
                        ports[i].dirty = false;
                        states.push_back({stateTopic(prefix(), int(i + 1)),
                                          statePayload(int(i + 1), ports[i].line, ports[i].monitored),
                                          1,
                                          true,
                                          {}});
                    }
                }
            }
            const int room = options.window - int(inFlight.size());
            const bool more = newest > queuedUpTo && room > 0;
            if (stopping && !more && inFlight.empty() && states.empty())
                break;
            lock.unlock();

            if (done != written && record.setCursor(options.consumer, done))
                written = done;
            if (online)
                client->publish(status("online"));
            for (const MqttMessage& m : states)
                client->publish(m);
            std::vector<record::EventRow> rows;
            if (more && !stopping)
                rows = record.eventsAfter(queuedUpTo, room);
            for (const record::EventRow& row : rows) {
                const std::int64_t id = row.id;
                if (!client->publish(
                        {eventTopic(prefix(), row), eventPayload(row), 1, false, {}},
                        [this, id](bool ok, const QString& reason) {
                            // Refused (not authorised): recorded anyway, nothing to retry.
                            if (!ok && options.log)
                                options.log(
                                    QStringLiteral("MQTT: o broker recusou o evento %1: %2").arg(id).arg(reason));
                            acknowledge(id);
                        }))
                    break;
                queuedUpTo = id;
                std::lock_guard relock(mutex);
                inFlight.push_back(id);
            }
            lock.lock();
            if (stopping && rows.empty() && states.empty())
                break;
        }
        lock.unlock();
        if (cursor != written)
            record.setCursor(options.consumer, cursor);
    }
};

MqttOutbox::MqttOutbox(record::CallRecord& record, Options options)
    : state_(std::make_unique<State>(record, std::move(options)))
{
    state_->ports.resize(std::max(0, state_->options.portCount));
}

MqttOutbox::~MqttOutbox()
{
    stop();
}

bool MqttOutbox::start(QString* error)
{
    State& s = *state_;
    if (s.client)
        return true;
    MqttConnectOptions connect;
    connect.settings = s.options.settings;
    connect.will = s.status("offline");
    connect.reconnectMinMs = s.options.reconnectMinMs;
    connect.reconnectMaxMs = s.options.reconnectMaxMs;
    s.client = std::make_unique<MqttClient>(connect, s.options.log);
    s.client->onConnected([&s] {
        {
            std::lock_guard lock(s.mutex);
            s.sayOnline = true;
        }
        s.wake.notify_one();
    });
    s.cursor = s.record.cursor(s.options.consumer);
    s.newest = std::max(s.cursor, s.record.lastEventId());
    s.subscription = s.record.subscribe([&s](const std::vector<record::EventRow>& rows) { s.heard(rows); });
    if (!s.client->start(error)) {
        s.subscription.reset();
        s.client.reset();
        return false;
    }
    s.stopping = false;
    s.thread = std::thread([&s] { s.run(); });
    return true;
}

void MqttOutbox::stop(int waitMs)
{
    State& s = *state_;
    if (!s.client)
        return;
    s.subscription.reset();
    // What is in flight gets a moment to be acknowledged, so the cursor is as far as it can be.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (s.client->isConnected() && std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard lock(s.mutex);
            if (s.inFlight.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.newest = 0;  // nothing new is taken on
        s.inFlight.clear();
    }
    s.wake.notify_one();
    if (s.thread.joinable())
        s.thread.join();
    s.client->stop(s.status("offline"), std::max(100, waitMs / 2));
    s.client.reset();
}

void MqttOutbox::setMonitored(int port, bool monitored)
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (port < 1 || port > int(s.ports.size()) || s.ports[port - 1].monitored == monitored)
            return;
        s.ports[port - 1].monitored = monitored;
        s.ports[port - 1].dirty = true;
    }
    s.wake.notify_one();
}

MqttOutbox::Counters MqttOutbox::counters() const
{
    const State& s = *state_;
    std::lock_guard lock(s.mutex);
    return {s.acknowledged, s.cursor, s.newest, s.client && s.client->isConnected()};
}

}  // namespace bina::publish
