#pragma once

#include "publish/webhook_settings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace bina::record {
class CallRecord;
}

namespace bina::publish {

// POSTs the call record's events to one webhook as an outbox: in id order, each event the
// webhook asked for as JSON (the MQTT event payload), signed with HMAC-SHA256 when it has a
// secret. The record's "webhook.NAME" cursor moves past an event only once the receiver
// answered 2xx, or refused it with a 4xx that asking again will not change (all but 408 and
// 429), so nothing is lost while the receiver or this program is away; an event may be
// delivered twice (same X-Bina-Delivery), never not at all. Errors, time-outs, 3xx (redirects
// are not followed), 408, 429 and 5xx are retried with a back-off from 1 s doubling to 64 s,
// or after the receiver's Retry-After.
//
// Threads: everything runs on the outbox's own thread; the record's listener only notes that
// there is more, so neither the board's workers, the record's writer nor the window wait for
// the network. start() and stop() are called from one thread.
class WebhookOutbox {
public:
    using Log = std::function<void(const QString& line)>;

    struct Options {
        WebhookSettings settings;
        Log log;
        int retryMinMs = 1000;
        // The back-off stops growing at retryMinMs << retryDoublings: a receiver back from an
        // outage waits about a minute at most for its backlog, and a dead one is asked once a minute.
        int retryDoublings = 6;
    };

    WebhookOutbox(record::CallRecord& record, Options options);
    ~WebhookOutbox();  // stop()
    WebhookOutbox(const WebhookOutbox&) = delete;
    WebhookOutbox& operator=(const WebhookOutbox&) = delete;

    // False with a Portuguese line when the settings cannot work (e.g. the secret file).
    bool start(QString* error);
    // Ends the request in flight (its event is sent again at the next start) and the thread.
    void stop();

    struct Counters {
        std::int64_t delivered = 0;  // events answered 2xx since start
        std::int64_t skipped = 0;    // events the receiver refused for good
        std::int64_t cursor = 0;     // the last id done with, as written to the record
        bool failing = false;
    };
    Counters counters() const;

    // The record cursor's name for a webhook.
    static QString cursorName(const QString& webhookName);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bina::publish
