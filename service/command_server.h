#pragma once

#include "component/ramalix.h"
#include "component/remote/remote_protocol.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace bina::publish {
class MqttClient;
struct MqttMessage;
struct MqttSettings;
}  // namespace bina::publish

namespace bina::service {

using remote::Operation;
using remote::Reply;
using remote::Request;
using remote::Topics;

// The board's side of the remote board: answers the requests RemoteBoard publishes on the board's
// command and query topics by calling the board, on the board's thread, and publishing the reply
// to the request's response topic with its correlation data.
//
// Who may command is the broker's business: its ACL lets only commanding clients write the
// command topic (a watcher's publish there is refused by the broker and never arrives here);
// both roles may write the query topic, where only operations that read the board are taken.
// Replies go only to this board's reply topics, never to a topic a request merely names.
//
// Monitoring (IdleStart / IdleAbort) belongs to each window, so these only check the port here:
// the board keeps monitoring every port, for its record and for every window.
class CommandServer final : public QObject {
    Q_OBJECT

public:
    // The board's call record, for reading events back by id; empty functions when it has none.
    struct History {
        std::function<std::int64_t()> lastEventId;
        // The events after `afterId` as their event-topic payloads (the bytes the outbox
        // publishes, made once from each row and put in the reply as they are), oldest first, at
        // most `limit`; nothing with `error` when the record cannot be read.
        std::function<std::optional<std::vector<QByteArray>>(std::int64_t afterId, int limit, QString* error)>
            eventsAfter;
    };

    using Log = std::function<void(const QString& line)>;

    // A command that ran on the board, so that whoever keeps an account of the board's state can
    // say who changed what: `sender` is the client id the reply went to (with the example broker
    // settings, the login that sent it).
    struct Ran {
        QString sender;
        Operation operation;
        QJsonObject arguments;
        Reply reply;
    };
    // Set before start(); called on the board's thread after each command.
    void onCommand(std::function<void(const Ran&)> callback) { onCommand_ = std::move(callback); }
    // Set before start(): this connection also takes every message under `root` (the board's
    // copy of the organisation's contacts and rules: a login is bound to one client id, so it
    // has no connection of its own) and hands it to `take` on the network thread.
    void alsoTake(const QString& root, std::function<void(const publish::MqttMessage&)> take);

    // `board` outlives this object, which lives on the board's thread.
    CommandServer(Ramalix& board, const QString& topicPrefix, History history, QObject* parent = nullptr);
    ~CommandServer() override;

    // Connects to the broker with a client of its own (the board's login; its client id with
    // "-comandos" added) and answers from then on; `log` is told once when commands are first
    // taken, and once per topic when a retained request is ignored (a request the broker keeps
    // would otherwise run again at every connect). Why the broker cannot be reached is left to the board's outbox,
    // which has the same login and says it once. False with a Portuguese line when the settings cannot work at all.
    bool start(const publish::MqttSettings& settings, QString* error, Log log = {});
    bool isConnected() const;

    // Runs one request on the board and gives the reply; `onCommandTopic` is where it came.
    Reply execute(const Request& request, bool onCommandTopic);

private:
    // Whether the request's deadline has passed (logged for a command, naming `sender`).
    bool expired(const Request& request, const QString& sender) const;
    Reply refuse(short code, const QString& text);
    Reply withText(short code, QJsonObject values = {});
    Reply checkPort(const QJsonObject& arguments);
    Reply eventsAfter(const QJsonObject& arguments);
    // Network thread: a request on the command or query topic, put in its queue.
    void received(const publish::MqttMessage& message);
    // Network thread, waitingMutex_ held: whether `sender` may have one more query now.
    bool takeQueryToken(const QString& sender);
    // Board's thread: the waiting commands, then one query.
    void serveWaiting();
    void serve(const publish::MqttMessage& message, bool onCommandTopic);

    Ramalix& board_;
    Topics topics_;
    History history_;
    Log log_;
    std::function<void(const Ran&)> onCommand_;
    QString alsoRoot_;
    std::function<void(const publish::MqttMessage&)> alsoTake_;

    // Commands and queries wait apart, so no query is ever served before a command that has
    // arrived, and each sender's queries are bounded.
    struct QueryAllowance {
        double tokens = 0;
        std::chrono::steady_clock::time_point refilled{};
        bool told = false;  // its excess was logged
    };
    std::mutex waitingMutex_;
    std::deque<publish::MqttMessage> waitingCommands_;
    std::deque<publish::MqttMessage> waitingQueries_;
    bool servingPosted_ = false;
    std::map<QString, QueryAllowance> allowances_;  // by the sender's client id
    std::set<QString> retainedTold_;                // network thread: topics whose retained request was reported
    std::unique_ptr<publish::MqttClient> client_;
};

}  // namespace bina::service
