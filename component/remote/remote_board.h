#pragma once

#include "component/ramalix.h"
#include "component/remote/event_stream.h"
#include "component/remote/remote_protocol.h"
#include "component/remote/remote_settings.h"
#include "component/remote/reply_waiter.h"

#include <QJsonObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace bina::publish {
class MqttClient;
struct MqttMessage;
}  // namespace bina::publish

namespace bina::remote {

// The board of a bina-board on another machine, behind the same contract, through an MQTT 5
// broker: each operation is a request on the board's command or query topic, answered with the
// board's own return code, by-reference values and buffer bytes; OnRing / OnCallerId come from
// the board's event topics, for the ports this object monitors.
//
// Operations are synchronous, as the contract has them: the calling (window's) thread waits for
// the answer, about a millisecond through a local broker, and at most the configured time. It
// waits without running its event loop, so no click or event is handled in the middle of another
// handler and the log keeps its order. What cannot be answered fails at once instead of waiting:
// no broker connection, a request the broker says no one subscribes to (no bina-board
// connected), a refused publish (the broker's ACL), and, after a board let one request time out,
// every request until the board is heard from again (a click costs at most one wait, not one per
// operation it makes). A request carries when this window stops waiting for it, in the board's
// clock (learnt from the board's replies, see remote_protocol.h), and expires at the broker after
// as many whole seconds: the board never runs a request its window has reported as failed.
//
// Monitoring is this window's own: IdleStart asks the board whether the port exists and where its
// events stand, and from then on the port's events are delivered here. The board itself keeps
// every port monitored, for its record and for other windows. After a lost connection the events
// of the gap are read back from the board's call record by id, before any newer one is delivered.
//
// Codes of its own (remote_codes.h) say what went wrong between the window and the board; the
// board's codes come back as the board gave them.
class RemoteBoard final : public Ramalix {
    Q_OBJECT

public:
    // Lines for a log (connection lost and back, broker refusals); stderr when not given.
    using Log = std::function<void(const QString& line)>;

    explicit RemoteBoard(RemoteSettings settings, Log log = {}, QObject* parent = nullptr);
    ~RemoteBoard() override;

    short StartRamalix() override;
    short EndRamalix() override;
    short PickUp(short port, std::int32_t timeoutMs) override;
    short HangUp(short port) override;
    short SetSilenceThreshold(short port, short thresholdDb) override;
    short PortCount() override;
    bool IsStarted() override;
    short IdleStart(short port) override;
    short IdleAbort(short port) override;
    short IdleSettings(short port, bool callerIdOn, short callerIdRings, short ringMergeGapMs, bool reportRings,
                       bool callerIdBeforeRing, short& signalling, short digitTimeoutMs, short maxDigits,
                       const QString& replacement) override;
    short SetTwist(short port, short twist1, short twist2) override;
    short GetReturnMessage(short& code, TextBuffer& buffer) override;
    short EnableFskDetection(short& port, short on, short reserved) override;
    QString GetCallerName(short& port) override;
    short GetVersion(TextBuffer& buffer, short which) override;
    // The board is the office's: a window closing leaves it running for the others.
    bool endsWithTheWindow() const override { return false; }

private:
    struct Answer {
        short code = 0;
        bool answered = false;  // the board's reply is in values
        QJsonObject values;
    };
    // What to do with the answer of a request no one waits for (nothing: refused by the broker).
    using Later = std::function<void(const std::optional<Reply>&)>;
    struct PendingLater {
        Later then;
        std::chrono::steady_clock::time_point sent;
    };

    Answer call(Operation operation, QJsonObject arguments);
    Answer fail(short code, const QString& text);
    bool waitForBroker();
    QString brokerText();
    void publishRequest(Operation operation, const QJsonObject& arguments, const QByteArray& id, bool waited);
    void sendLater(Operation operation, const QJsonObject& arguments, Later then);

    // Network thread.
    void received(const publish::MqttMessage& message);
    void connected();
    void answeredLater(const QByteArray& id, const std::optional<Reply>& reply);

    // This object's thread.
    void deliver(const std::vector<RemoteEvent>& events);
    void startCatchUp();
    void requestEvents();
    void eventsRead(const std::optional<Reply>& reply, std::uint64_t attempt);
    void probe();

    RemoteSettings settings_;
    Log log_;
    Topics topics_;
    QString replyTopic_;
    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point created_;
    ReplyWaiter waiter_;

    std::mutex connectMutex_;
    std::condition_variable connectedChanged_;
    std::atomic<bool> everConnected_{false};
    std::atomic<bool> silent_{false};  // a request timed out and nothing came since
    std::mutex lastLineMutex_;
    QString lastClientLine_;  // why the broker cannot be reached, for the code's text

    std::mutex laterMutex_;
    std::map<QByteArray, PendingLater> later_;  // by correlation data

    // This object's thread only.
    EventStream stream_;
    std::map<short, QString> callerNames_;
    std::map<short, TextBuffer> texts_;  // the latest text of each failure code
    std::optional<TextBuffer> notice_;   // the latest success text, given once
    std::int64_t catchUpFrom_ = 0;
    std::uint64_t catchUpAttempt_ = 0;
    QTimer catchUpRetry_;
    std::chrono::steady_clock::time_point lastProbe_{};
    std::optional<std::int64_t> boardClockOffsetMs_;  // the board's clock minus this machine's
    bool boardHasNoClock_ = false;                    // its replies say no time (an older board)
    std::int64_t lastRoundTripMs_ = 0;

    // Last: it is stopped first, so no callback of its thread outlives the members it uses.
    std::unique_ptr<publish::MqttClient> client_;
};

}  // namespace bina::remote
