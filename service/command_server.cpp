/*
 * Answers requests that arrive over MQTT by calling the board and publishing a reply. The network
 * thread filters each message in received() and queues it; one posted call to serveWaiting() then
 * drains the queues on the board's thread, so the board is called from that thread alone. serve()
 * decodes a request, drops it when its deadline has passed, runs it through execute() and
 * publishes the reply with the request's correlation data. The queues, the query allowances and
 * the flag for the posted call are shared by both threads under one mutex. Callbacks and the extra
 * topic root must be set before start().
 */
#include "service/command_server.h"

#include "component/board_text.h"
#include "component/return_codes.h"
#include "publish/mqtt_client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace bina::service {

using namespace bina::remote;

namespace {

namespace board = bina::code;

constexpr int kMostEventsPerReply = 500;
constexpr qsizetype kMostReplyBytes = 256 * 1024;
// Queries each client may send: a burst of this many, then this many a second. A window asks a
// few when it starts and one page per 500 events when it catches up.
constexpr double kQueriesPerSecond = 10;
// Requests waiting for the board's thread at most; past that the newest are dropped, so a flood
// costs a bounded amount of memory whatever the broker hands over.
constexpr std::size_t kMostWaitingQueries = 100;
constexpr std::size_t kMostWaitingCommands = 1000;

// The arguments of one request, read by name; the first that is missing or out of range is named.
class Arguments {
public:
    // Keeps a reference, so the JSON object must outlive this reader.
    explicit Arguments(const QJsonObject& object) : object_(object) {}

    short int16(QStringView key) { return check(key, int16Field(object_, key)); }
    std::int32_t int32(QStringView key) { return check(key, int32Field(object_, key)); }
    std::int64_t id(QStringView key) { return check(key, idField(object_, key)); }
    bool flag(QStringView key) { return check(key, boolField(object_, key)); }
    QString text(QStringView key) { return check(key, textField(object_, key)); }
    TextBuffer buffer(QStringView key) { return check(key, bufferField(object_, key)); }

    bool ok() const { return wrong_.isEmpty(); }
    QString problem() const { return QStringLiteral("Parâmetro ausente ou inválido no pedido: %1").arg(wrong_); }

private:
    // A missing field yields a zero value instead of stopping, so a caller can read all its fields
    // and test ok() once, before it touches the board. Only the first wrong name is kept: with
    // both port and timeout missing in a PickUp, the reply names the port.
    template <typename T>
    T check(QStringView key, const std::optional<T>& value)
    {
        if (!value && wrong_.isEmpty())
            wrong_ = key.toString();
        return value.value_or(T{});
    }

    const QJsonObject& object_;
    QString wrong_;
};

std::int64_t boardClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// JSON numbers are doubles here, so an id is exact up to 2^53.
QJsonValue number(std::int64_t value)
{
    return static_cast<double>(value);
}

}  // namespace

CommandServer::CommandServer(Ramalix& board, const QString& topicPrefix, History history, QObject* parent)
    : QObject(parent), board_(board), topics_(topicPrefix), history_(std::move(history))
{}

CommandServer::~CommandServer() = default;

bool CommandServer::start(const publish::MqttSettings& settings, QString* error, Log log)
{
    publish::MqttConnectOptions options;
    options.settings = settings;
    // A broker closes the older connection when a second one comes with the same client id, so
    // this connection needs an id that differs from the plain one.
    options.settings.clientId += QStringLiteral("-comandos");
    log_ = log;
    client_ = std::make_unique<publish::MqttClient>(options);
    client_->onMessage([this](const publish::MqttMessage& message) { received(message); });
    if (log) {
        // The flag sits behind a shared pointer because the callback may be copied and an atomic
        // cannot be; all copies then share one flag. exchange() gives the old value, so only the
        // first connection logs and reconnects stay silent.
        client_->onConnected([this, log, told = std::make_shared<std::atomic<bool>>(false)] {
            if (!told->exchange(true))
                log(QStringLiteral("Comandos das janelas aceitos em %1 e %2").arg(topics_.command, topics_.query));
        });
    }
    client_->subscribe(topics_.command, 1);
    client_->subscribe(topics_.query, 1);
    if (alsoTake_)
        client_->subscribe(alsoRoot_ + QStringLiteral("/#"), 1);
    if (client_->start(error))
        return true;
    // Without a client, isConnected() answers false after a failed start.
    client_.reset();
    return false;
}

bool CommandServer::isConnected() const
{
    return client_ && client_->isConnected();
}

void CommandServer::alsoTake(const QString& root, std::function<void(const publish::MqttMessage&)> take)
{
    alsoRoot_ = root;
    alsoTake_ = std::move(take);
}

void CommandServer::received(const publish::MqttMessage& message)
{
    // Comes before the check for retained messages, since the pages under this root are themselves
    // retained and would be ignored below. The slash keeps out topics that merely begin with the
    // same letters: with root "a/b", "a/b/c" is taken and "a/bc" is not.
    if (alsoTake_ && message.topic.startsWith(alsoRoot_ + u'/'))
        return alsoTake_(message);
    const bool onCommandTopic = message.topic == topics_.command;
    if (!onCommandTopic && message.topic != topics_.query)
        return;
    // A request kept by the broker would run again at every connect, long after anyone asked.
    if (message.retain) {
        if (retainedTold_.insert(message.topic).second && log_)
            log_(QStringLiteral("Pedido retido ignorado em %1").arg(message.topic));
        return;
    }
    // Without one of our reply topics there is no one to answer.
    if (!topics_.isReplyTopic(message.properties.responseTopic))
        return;
    // The sender is known only through its reply topic; the allowance and the log lines go by this
    // name.
    const QString sender = topics_.clientOf(message.properties.responseTopic);
    std::lock_guard lock(waitingMutex_);
    if (onCommandTopic) {
        if (waitingCommands_.size() >= kMostWaitingCommands)
            return;
        waitingCommands_.push_back(message);
    } else {
        // The queue's size is tested first, so a query dropped because the queue is full does not
        // use up one of its sender's tokens.
        if (waitingQueries_.size() >= kMostWaitingQueries || !takeQueryToken(sender))
            return;
        waitingQueries_.push_back(message);
    }
    // At most one call is pending or running. serveWaiting() clears the flag under this same
    // mutex, and only when it finds both queues empty, so a message queued here is either seen by
    // that loop or posts a new call; none is left lying.
    if (!servingPosted_) {
        servingPosted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { serveWaiting(); }, Qt::QueuedConnection);
    }
}

bool CommandServer::takeQueryToken(const QString& sender)
{
    const auto now = std::chrono::steady_clock::now();
    QueryAllowance& allowance = allowances_[sender];
    // A default time point marks an entry just created by the lookup above; a new sender starts
    // with the full burst.
    if (allowance.refilled == std::chrono::steady_clock::time_point{}) {
        allowance.tokens = kQueriesPerSecond;
    } else {
        const std::chrono::duration<double> since = now - allowance.refilled;
        allowance.tokens = std::min(kQueriesPerSecond, allowance.tokens + since.count() * kQueriesPerSecond);
    }
    // Moved on a refusal too: the time up to now has already been turned into tokens and must not
    // count twice.
    allowance.refilled = now;
    if (allowance.tokens < 1) {
        if (!allowance.told && log_) {
            allowance.told = true;
            log_(QStringLiteral("Consultas demais de %1: as que passam de %2 por segundo são descartadas")
                     .arg(sender)
                     .arg(kQueriesPerSecond));
        }
        return false;
    }
    allowance.tokens -= 1;
    // Forgotten clients do not pile up: one whose allowance is whole again needs no entry.
    if (allowances_.size() > 1000)
        std::erase_if(allowances_,
                      [&](const auto& entry) { return now - entry.second.refilled > std::chrono::seconds(1); });
    return true;
}

void CommandServer::serveWaiting()
{
    // Every waiting command first, then one query; queries left wait behind what else the
    // board's thread has to do, and behind any command that arrives meanwhile.
    for (;;) {
        publish::MqttMessage message;
        bool isCommand = false;
        {
            // The lock covers only taking the message out; the board is called without it, so the
            // network thread can go on queueing during a long command.
            std::lock_guard lock(waitingMutex_);
            if (!waitingCommands_.empty()) {
                message = std::move(waitingCommands_.front());
                waitingCommands_.pop_front();
                isCommand = true;
            } else if (!waitingQueries_.empty()) {
                message = std::move(waitingQueries_.front());
                waitingQueries_.pop_front();
            } else {
                servingPosted_ = false;
                return;
            }
        }
        serve(message, isCommand);
        // The flag stays set while this new call is pending, so received() does not post another
        // beside it.
        if (!isCommand) {
            QMetaObject::invokeMethod(
                this, [this] { serveWaiting(); }, Qt::QueuedConnection);
            return;
        }
    }
}

void CommandServer::serve(const publish::MqttMessage& message, bool onCommandTopic)
{
    QString error;
    const std::optional<Request> request = decodeRequest(message.payload, &error);
    // An expired request gets no reply at all, while one that cannot be decoded is answered with
    // the reason.
    if (request && expired(*request, topics_.clientOf(message.properties.responseTopic)))
        return;
    Reply reply = request ? execute(*request, onCommandTopic)
                          : refuse(board::kInvalidArgument, QStringLiteral("Pedido inválido: %1").arg(error));
    // Called whatever code the reply holds, also when an argument was refused, so the callback has
    // to look at the code before it takes the change as made. It gets a copy of the reply without
    // the clock value added below.
    if (request && onCommandTopic && changesBoard(request->operation) && onCommand_)
        onCommand_(
            Ran{topics_.clientOf(message.properties.responseTopic), request->operation, request->arguments, reply});
    // The same clock that expired() holds deadlines against.
    reply.values.insert(key::now, double(boardClockMs()));
    publish::MqttMessage answer;
    answer.topic = message.properties.responseTopic;
    answer.payload = encodeReply(reply);
    answer.qos = 1;
    answer.properties.correlationData = message.properties.correlationData;
    client_->publish(answer);
}

// A request without a readable deadline does not expire. The deadline itself is still in time:
// with 10000, a request runs at 10000 and is dropped at 10001, logged as 1 ms late if it is a
// command.
bool CommandServer::expired(const Request& request, const QString& sender) const
{
    const std::optional<std::int64_t> deadline = idField(request.arguments, key::deadline);
    const std::int64_t now = boardClockMs();
    if (!deadline || *deadline >= now)
        return false;
    // The window has told its user that this failed: running it now would do what nobody expects.
    if (log_ && changesBoard(request.operation))
        log_(QStringLiteral("Pedido vencido não executado: %1 de %2 (o prazo passou há %3 ms)")
                 .arg(operationName(request.operation), sender)
                 .arg(now - *deadline));
    return true;
}

// Builds a reply from a text made here, where withText() asks the board for the text of a code.
// checkPort() uses it for success too.
Reply CommandServer::refuse(short code, const QString& text)
{
    TextBuffer buffer{};
    writeBoardText(text, buffer);
    return Reply{code, {{key::text, encodeBuffer(buffer)}}};
}

Reply CommandServer::withText(short code, QJsonObject values)
{
    TextBuffer buffer{};
    short asked = code;
    board_.GetReturnMessage(asked, buffer);
    values.insert(key::text, encodeBuffer(buffer));
    // The reply carries the code as it was passed in, whatever the board did with the copy in
    // `asked`.
    return Reply{code, values};
}

Reply CommandServer::checkPort(const QJsonObject& arguments)
{
    Arguments read(arguments);
    const short port = read.int16(key::port);
    if (!read.ok())
        return refuse(board::kInvalidArgument, read.problem());
    if (!board_.IsStarted())
        return withText(board::kNotStarted);
    const short count = board_.PortCount();
    // Ports count from 1: with four ports, 1 to 4 pass while 0 and 5 are refused.
    if (port < 1 || port > count)
        return refuse(board::kInvalidPort, invalidPortDetail(port, count));
    Reply reply = refuse(board::kSuccess, ReturnMessages::genericText(board::kSuccess));
    if (history_.lastEventId)
        reply.values.insert(key::lastEvent, number(history_.lastEventId()));
    return reply;
}

Reply CommandServer::eventsAfter(const QJsonObject& arguments)
{
    Arguments read(arguments);
    const std::int64_t after = read.id(key::after);
    // A limit of 2000 becomes 500, and 0 or less becomes 1. A missing limit reads as 0 and is
    // clamped as well, but the check below refuses the request before the value is used.
    const int limit = std::clamp<int>(read.int32(key::limit), 1, kMostEventsPerReply);
    if (!read.ok())
        return refuse(board::kInvalidArgument, read.problem());
    if (!history_.eventsAfter)
        return refuse(board::kInvalidSettings, QStringLiteral("A placa não guarda registro de chamadas"));
    QString error;
    std::optional<std::vector<QByteArray>> events = history_.eventsAfter(after, limit, &error);
    if (!events)
        return refuse(board::kInternalError, QStringLiteral("Falha ao ler o registro de chamadas: %1").arg(error));
    // A full page only suggests that more follow. When exactly `limit` events were left, `more` is
    // true and the next request brings an empty page with `more` false.
    const bool full = static_cast<int>(events->size()) >= limit;
    // One answer stays small whatever the rows hold; the window asks again from the last one.
    qsizetype bytes = 0;
    std::size_t kept = 0;
    // The first event is kept even if it alone exceeds the bound; otherwise the page would be
    // empty with `more` set, and asking again from the same id would never get further. With
    // events of 100 KiB, two fit in 256 KiB and the third waits for the next request.
    while (kept < events->size() && (kept == 0 || bytes + (*events)[kept].size() + 1 <= kMostReplyBytes))
        bytes += (*events)[kept++].size() + 1;
    // Worked out before the resize, after which both sizes are equal.
    const bool cut = kept < events->size();
    events->resize(kept);
    Reply reply{board::kSuccess, {{key::more, cut || full}}};
    reply.events = std::move(*events);
    return reply;
}

Reply CommandServer::execute(const Request& request, bool onCommandTopic)
{
    // Works both ways: an operation that only reads is refused on the command topic as well, and
    // the text names the topic that takes it. Nothing has been called on the board yet.
    if (changesBoard(request.operation) != onCommandTopic)
        return refuse(board::kInvalidArgument,
                      QStringLiteral("%1 só é aceito em %2")
                          .arg(operationName(request.operation), onCommandTopic ? topics_.query : topics_.command));

    Arguments read(request.arguments);
    switch (request.operation) {
    case Operation::StartRamalix:
        return withText(board_.StartRamalix());
    case Operation::EndRamalix:
        return withText(board_.EndRamalix());
    case Operation::PickUp: {
        const short port = read.int16(key::port);
        const std::int32_t timeoutMs = read.int32(key::timeoutMs);
        return read.ok() ? withText(board_.PickUp(port, timeoutMs)) : refuse(board::kInvalidArgument, read.problem());
    }
    case Operation::HangUp: {
        const short port = read.int16(key::port);
        return read.ok() ? withText(board_.HangUp(port)) : refuse(board::kInvalidArgument, read.problem());
    }
    case Operation::SetSilenceThreshold: {
        const short port = read.int16(key::port);
        const short threshold = read.int16(key::thresholdDb);
        return read.ok() ? withText(board_.SetSilenceThreshold(port, threshold))
                         : refuse(board::kInvalidArgument, read.problem());
    }
    case Operation::SetTwist: {
        const short port = read.int16(key::port);
        const short twist1 = read.int16(key::twist1);
        const short twist2 = read.int16(key::twist2);
        return read.ok() ? withText(board_.SetTwist(port, twist1, twist2))
                         : refuse(board::kInvalidArgument, read.problem());
    }
    case Operation::IdleSettings: {
        // Reading into named variables fixes the order, and with it which wrong field is named;
        // arguments inside a call may be evaluated in any order.
        const short port = read.int16(key::port);
        const bool callerIdOn = read.flag(key::callerIdOn);
        const short callerIdRings = read.int16(key::callerIdRings);
        const short ringMergeGapMs = read.int16(key::ringMergeGapMs);
        const bool reportRings = read.flag(key::reportRings);
        const bool callerIdBeforeRing = read.flag(key::callerIdBeforeRing);
        short signalling = read.int16(key::signalling);
        const short digitTimeoutMs = read.int16(key::digitTimeoutMs);
        const short maxDigits = read.int16(key::maxDigits);
        const QString replacement = read.text(key::replacement);
        if (!read.ok())
            return refuse(board::kInvalidArgument, read.problem());
        const short code = board_.IdleSettings(port, callerIdOn, callerIdRings, ringMergeGapMs, reportRings,
                                               callerIdBeforeRing, signalling, digitTimeoutMs, maxDigits, replacement);
        // Sent back as it stands after the call, since the variable is not const and the board may
        // have changed it. The port in EnableFskDetection is returned the same way.
        return withText(code, {{key::signalling, signalling}});
    }
    case Operation::EnableFskDetection: {
        short port = read.int16(key::port);
        const short on = read.int16(key::on);
        const short reserved = read.int16(key::reserved);
        if (!read.ok())
            return refuse(board::kInvalidArgument, read.problem());
        const short code = board_.EnableFskDetection(port, on, reserved);
        return withText(code, {{key::port, port}});
    }
    case Operation::PortCount:
        return Reply{board::kSuccess, {{key::count, board_.PortCount()}}};
    case Operation::IsStarted:
        return Reply{board::kSuccess, {{key::started, board_.IsStarted()}}};
    case Operation::IdleStart:
    case Operation::IdleAbort:
        return checkPort(request.arguments);
    case Operation::GetVersion: {
        const short which = read.int16(key::which);
        // The buffer goes both ways: the window sends its contents, the board gets them, and the
        // reply returns what the call left there.
        TextBuffer buffer = read.buffer(key::buffer);
        if (!read.ok())
            return refuse(board::kInvalidArgument, read.problem());
        const short code = board_.GetVersion(buffer, which);
        return withText(code, {{key::buffer, encodeBuffer(buffer)}});
    }
    case Operation::EventsAfter:
        return eventsAfter(request.arguments);
    }
    // Reached only by a value outside the listed operations. The switch has no default, so a
    // compiler can warn when a new operation lacks its case.
    return refuse(board::kInvalidArgument, QStringLiteral("Operação desconhecida"));
}

}  // namespace bina::service
