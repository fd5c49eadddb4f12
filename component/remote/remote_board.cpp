#include "component/remote/remote_board.h"

#include "component/board_text.h"
#include "component/remote/remote_codes.h"
#include "component/remote/remote_event.h"
#include "component/return_codes.h"
#include "publish/mqtt_client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace bina::remote {

namespace {

namespace board = bina::code;
using Clock = std::chrono::steady_clock;

constexpr int kEventsPerPage = 500;

void toStandardError(const QString& line)
{
    std::fprintf(stderr, "bina: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Copies a board text as the board wrote it: up to and including its zero byte.
void copyText(const TextBuffer& text, TextBuffer& buffer)
{
    const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
    std::copy(text.begin(), end == text.end() ? end : end + 1, buffer.begin());
}

TextBuffer cp1252(const QString& text)
{
    TextBuffer buffer{};
    writeBoardText(text, buffer);
    return buffer;
}

}  // namespace

RemoteBoard::RemoteBoard(RemoteSettings settings, Log log, QObject* parent)
    : Ramalix(parent), settings_(std::move(settings)), log_(log ? std::move(log) : Log(toStandardError)),
      topics_(settings_.mqtt.topicPrefix), replyTopic_(topics_.replyFor(settings_.mqtt.clientId)),
      timeout_(settings_.timeoutMs), created_(Clock::now())
{
    catchUpRetry_.setSingleShot(true);
    connect(&catchUpRetry_, &QTimer::timeout, this, [this] { requestEvents(); });
    if (!settings_.error.isEmpty())
        return;

    publish::MqttConnectOptions options;
    options.settings = settings_.mqtt;
    client_ = std::make_unique<publish::MqttClient>(options, [this](const QString& line) {
        {
            std::lock_guard lock(lastLineMutex_);
            lastClientLine_ = line;
        }
        log_(line);
    });
    client_->onConnected([this] { connected(); });
    client_->onDisconnected([this] { waiter_.abandon(ReplyWaiter::Outcome::BrokerLost); });
    client_->onMessage([this](const publish::MqttMessage& message) { received(message); });
    client_->subscribe(replyTopic_, 1);
    client_->subscribe(topics_.status, 1);
    client_->subscribe(topics_.events, 1);
    QString error;
    if (!client_->start(&error)) {
        settings_.error = error;
        client_.reset();
    }
}

RemoteBoard::~RemoteBoard()
{
    // First: no callback of the network thread may outlive what it uses.
    client_.reset();
}

// --- Requests ---------------------------------------------------------------------------------

bool RemoteBoard::waitForBroker()
{
    if (client_->isConnected())
        return true;
    if (everConnected_)
        return false;
    // Only the first connection is waited for, and only while it may still be on its way.
    std::unique_lock lock(connectMutex_);
    connectedChanged_.wait_until(lock, created_ + timeout_, [this] { return everConnected_.load(); });
    return client_->isConnected();
}

QString RemoteBoard::brokerText()
{
    std::lock_guard lock(lastLineMutex_);
    const QString address = QStringLiteral("%1:%2").arg(settings_.mqtt.broker.host).arg(settings_.mqtt.broker.port);
    return noBrokerText(address, lastClientLine_);
}

void RemoteBoard::publishRequest(Operation operation, const QJsonObject& arguments, const QByteArray& id, bool waited)
{
    publish::MqttMessage message;
    message.topic = changesBoard(operation) ? topics_.command : topics_.query;
    message.payload = encodeRequest(Request{operation, arguments});
    message.qos = 1;  // for the broker's acknowledgement, which says when its ACL refused the request
    message.properties.responseTopic = replyTopic_;
    message.properties.correlationData = id;
    // Not handed to a board that connects after the window has given up waiting.
    message.properties.messageExpirySeconds = std::uint32_t((timeout_.count() + 999) / 1000);
    const bool queued = client_->publish(message, [this, id, waited](bool ok, const QString& reason) {
        // No subscriber on the board's topic: no bina-board is connected to take it.
        const bool noBoard = ok && reason == publish::MqttClient::kNoSubscribers;
        if (ok && !noBoard)
            return;
        if (waited)
            waiter_.end(id, noBoard ? ReplyWaiter::Outcome::BoardDown : ReplyWaiter::Outcome::Refused);
        else if (!noBoard)
            answeredLater(id, std::nullopt);
    });
    if (!queued && waited)
        waiter_.abandon(ReplyWaiter::Outcome::BrokerLost);
}

RemoteBoard::Answer RemoteBoard::fail(short code, const QString& text)
{
    texts_[code] = cp1252(text);
    return Answer{code, false, {}};
}

RemoteBoard::Answer RemoteBoard::call(Operation operation, QJsonObject arguments)
{
    if (!client_)
        return fail(board::kInvalidSettings, settings_.error);
    if (!waitForBroker())
        return fail(code::kNoBroker, brokerText());
    if (silent_) {
        probe();
        return fail(code::kNoAnswer, boardAwayText());
    }
    // The deadline is sent in the board's time, so the board's clock is learnt first.
    if (!boardClockOffsetMs_ && !boardHasNoClock_ && operation != Operation::IsStarted) {
        const Answer learnt = call(Operation::IsStarted, {});
        if (!learnt.answered)
            return learnt;
    }
    const std::int64_t sent = QDateTime::currentMSecsSinceEpoch();
    if (boardClockOffsetMs_) {
        // Begun later, its answer could not be back in time: a round trip (which also bounds the
        // offset's error) before this window stops waiting.
        const std::int64_t margin = std::clamp<std::int64_t>(lastRoundTripMs_, 50, timeout_.count() / 2);
        arguments.insert(key::deadline, double(sent + *boardClockOffsetMs_ + timeout_.count() - margin));
    }

    const QByteArray id = waiter_.begin();
    publishRequest(operation, arguments, id, true);
    const ReplyWaiter::Result result = waiter_.wait(timeout_);
    switch (result.outcome) {
    case ReplyWaiter::Outcome::Answered:
        break;
    case ReplyWaiter::Outcome::Malformed:
        return fail(code::kBadReply, badReplyText(result.why));
    case ReplyWaiter::Outcome::TimedOut:
        silent_ = true;
        return fail(code::kNoAnswer, noAnswerText(settings_.timeoutMs));
    case ReplyWaiter::Outcome::Refused:
        return fail(code::kNoPermission, noPermissionText());
    case ReplyWaiter::Outcome::BoardDown:
        return fail(code::kNoAnswer, boardDownText());
    case ReplyWaiter::Outcome::BrokerLost:
        return fail(code::kNoBroker, brokerText());
    }

    const Reply& reply = result.reply;
    // The board's clock against the middle of the wait: off by at most half the round trip.
    const std::int64_t back = QDateTime::currentMSecsSinceEpoch();
    lastRoundTripMs_ = back - sent;
    if (const std::optional<std::int64_t> boardNow = idField(reply.values, key::now))
        boardClockOffsetMs_ = *boardNow - (sent + back) / 2;
    else
        boardHasNoClock_ = true;
    if (const std::optional<TextBuffer> text = bufferField(reply.values, key::text)) {
        if (reply.code == board::kSuccess)
            notice_ = *text;
        else
            texts_[reply.code] = *text;
    }
    if (reply.code == board::kNotStarted) {
        // The board ended (perhaps from another window): as after a start, nothing is monitored.
        stream_.unmonitorAll();
        callerNames_.clear();
    }
    return Answer{reply.code, true, reply.values};
}

void RemoteBoard::probe()
{
    const auto now = Clock::now();
    if (now - lastProbe_ < timeout_)
        return;
    lastProbe_ = now;
    sendLater(Operation::IsStarted, {}, [](const std::optional<Reply>&) {});
}

void RemoteBoard::sendLater(Operation operation, const QJsonObject& arguments, Later then)
{
    const QByteArray id = waiter_.newId();
    {
        std::lock_guard lock(laterMutex_);
        // Answers that never came (a board that went away) are forgotten after a while.
        const auto stale = Clock::now() - std::chrono::minutes(1);
        std::erase_if(later_, [stale](const auto& entry) { return entry.second.sent < stale; });
        later_[id] = PendingLater{std::move(then), Clock::now()};
    }
    publishRequest(operation, arguments, id, false);
}

void RemoteBoard::answeredLater(const QByteArray& id, const std::optional<Reply>& reply)
{
    Later then;
    {
        std::lock_guard lock(laterMutex_);
        const auto found = later_.find(id);
        if (found == later_.end())
            return;
        then = std::move(found->second.then);
        later_.erase(found);
    }
    QMetaObject::invokeMethod(
        this, [then = std::move(then), reply] { then(reply); }, Qt::QueuedConnection);
}

// --- The network thread ------------------------------------------------------------------------

void RemoteBoard::connected()
{
    {
        std::lock_guard lock(connectMutex_);
        everConnected_ = true;
    }
    connectedChanged_.notify_all();
    QMetaObject::invokeMethod(
        this, [this] { startCatchUp(); }, Qt::QueuedConnection);
}

void RemoteBoard::received(const publish::MqttMessage& message)
{
    if (message.topic == replyTopic_) {
        silent_ = false;
        const QByteArray& id = message.properties.correlationData;
        QString why;
        const std::optional<Reply> reply = decodeReply(message.payload, &why);
        if (reply ? waiter_.answer(id, *reply) : waiter_.malformed(id, why))
            return;
        answeredLater(id, reply);
        return;
    }
    if (message.topic == topics_.status) {
        // "offline" is the board's publishing stopping (EndRamalix, or its will): its commands may
        // still be taken, so only "online" says something: the board publishes again, and what it
        // recorded while away from the broker is read back.
        if (message.payload.trimmed() != "online")
            return;
        silent_ = false;
        QMetaObject::invokeMethod(
            this, [this] { startCatchUp(); }, Qt::QueuedConnection);
        return;
    }
    std::optional<RemoteEvent> event = parseEvent(message.payload);
    if (!event)
        return;
    silent_ = false;
    QMetaObject::invokeMethod(
        this, [this, event = *event] { deliver(stream_.live(event)); }, Qt::QueuedConnection);
}

// --- Events, on this object's thread -----------------------------------------------------------

void RemoteBoard::deliver(const std::vector<RemoteEvent>& events)
{
    for (const RemoteEvent& event : events) {
        if (event.kind == RemoteEvent::Kind::Ring) {
            emit OnRing(event.port);
            continue;
        }
        callerNames_[event.port] = event.name.isEmpty() ? QStringLiteral(" ") : event.name;
        emit OnCallerId(event.port, event.number);
    }
}

void RemoteBoard::startCatchUp()
{
    if (stream_.catchingUp())
        return requestEvents();  // a page may have been lost with the connection
    const std::optional<std::int64_t> from = stream_.beginCatchUp();
    if (!from)
        return;
    catchUpFrom_ = *from;
    requestEvents();
}

void RemoteBoard::requestEvents()
{
    if (!stream_.catchingUp() || !client_ || !client_->isConnected())
        return;
    const std::uint64_t attempt = ++catchUpAttempt_;
    QJsonObject arguments{{key::after, static_cast<double>(catchUpFrom_)}, {key::limit, kEventsPerPage}};
    sendLater(Operation::EventsAfter, arguments,
              [this, attempt](const std::optional<Reply>& reply) { eventsRead(reply, attempt); });
    // Asked again when no answer comes: the board may be away, or the page lost with a connection.
    catchUpRetry_.start(std::max(timeout_, std::chrono::milliseconds(1000)) * 2);
}

void RemoteBoard::eventsRead(const std::optional<Reply>& reply, std::uint64_t attempt)
{
    if (attempt != catchUpAttempt_ || !stream_.catchingUp())
        return;
    catchUpRetry_.stop();
    if (!reply || reply->code != board::kSuccess) {
        // The board keeps no record (or refuses to read it): nothing can be read back.
        log_(QStringLiteral(
            "Placa remota: os eventos de enquanto a conexão esteve fora não puderam ser lidos do registro"));
        deliver(stream_.abandonCatchUp());
        return;
    }
    std::vector<RemoteEvent> page;
    // The next page follows the last event read, even one that is not a port's (a gateway's line):
    // a page of those alone must not end the catch-up.
    std::int64_t lastId = catchUpFrom_;
    for (const QJsonValue& value : reply->values.value(key::events).toArray()) {
        lastId = std::max(lastId, idField(value.toObject(), u"id").value_or(0));
        if (std::optional<RemoteEvent> event = parseEvent(value.toObject()))
            page.push_back(*event);
    }
    const bool more = boolField(reply->values, key::more).value_or(false) && lastId > catchUpFrom_;
    if (more)
        catchUpFrom_ = lastId;
    deliver(stream_.recorded(page, !more));
    if (more)
        requestEvents();
}

// --- The contract ------------------------------------------------------------------------------

short RemoteBoard::StartRamalix()
{
    return call(Operation::StartRamalix, {}).code;
}

short RemoteBoard::EndRamalix()
{
    const Answer answer = call(Operation::EndRamalix, {});
    if (answer.answered && answer.code == board::kSuccess) {
        stream_.unmonitorAll();
        callerNames_.clear();
    }
    return answer.code;
}

short RemoteBoard::PickUp(short port, std::int32_t timeoutMs)
{
    return call(Operation::PickUp, {{key::port, port}, {key::timeoutMs, timeoutMs}}).code;
}

short RemoteBoard::HangUp(short port)
{
    return call(Operation::HangUp, {{key::port, port}}).code;
}

short RemoteBoard::SetSilenceThreshold(short port, short thresholdDb)
{
    return call(Operation::SetSilenceThreshold, {{key::port, port}, {key::thresholdDb, thresholdDb}}).code;
}

short RemoteBoard::PortCount()
{
    const Answer answer = call(Operation::PortCount, {});
    return answer.answered ? int16Field(answer.values, key::count).value_or(0) : 0;
}

bool RemoteBoard::IsStarted()
{
    const Answer answer = call(Operation::IsStarted, {});
    return answer.answered && boolField(answer.values, key::started).value_or(false);
}

short RemoteBoard::IdleStart(short port)
{
    const Answer answer = call(Operation::IdleStart, {{key::port, port}});
    if (answer.answered && answer.code == board::kSuccess) {
        const std::int64_t latest = idField(answer.values, key::lastEvent).value_or(stream_.lastSeen().value_or(0));
        stream_.monitor(port, latest);
    }
    return answer.code;
}

short RemoteBoard::IdleAbort(short port)
{
    const Answer answer = call(Operation::IdleAbort, {{key::port, port}});
    if (answer.answered && answer.code == board::kSuccess)
        stream_.unmonitor(port);
    return answer.code;
}

short RemoteBoard::IdleSettings(short port, bool callerIdOn, short callerIdRings, short ringMergeGapMs,
                                bool reportRings, bool callerIdBeforeRing, short& signalling, short digitTimeoutMs,
                                short maxDigits, const QString& replacement)
{
    const Answer answer = call(Operation::IdleSettings, {{key::port, port},
                                                         {key::callerIdOn, callerIdOn},
                                                         {key::callerIdRings, callerIdRings},
                                                         {key::ringMergeGapMs, ringMergeGapMs},
                                                         {key::reportRings, reportRings},
                                                         {key::callerIdBeforeRing, callerIdBeforeRing},
                                                         {key::signalling, signalling},
                                                         {key::digitTimeoutMs, digitTimeoutMs},
                                                         {key::maxDigits, maxDigits},
                                                         {key::replacement, replacement}});
    if (answer.answered)
        signalling = int16Field(answer.values, key::signalling).value_or(signalling);
    return answer.code;
}

short RemoteBoard::SetTwist(short port, short twist1, short twist2)
{
    return call(Operation::SetTwist, {{key::port, port}, {key::twist1, twist1}, {key::twist2, twist2}}).code;
}

short RemoteBoard::GetReturnMessage(short& code, TextBuffer& buffer)
{
    if (code == board::kSuccess && notice_) {
        copyText(*std::exchange(notice_, std::nullopt), buffer);
        return board::kSuccess;
    }
    const auto found = texts_.find(code);
    if (found != texts_.end())
        copyText(found->second, buffer);
    else
        writeBoardText(ReturnMessages::genericText(code), buffer);
    return board::kSuccess;
}

short RemoteBoard::EnableFskDetection(short& port, short on, short reserved)
{
    const Answer answer =
        call(Operation::EnableFskDetection, {{key::port, port}, {key::on, on}, {key::reserved, reserved}});
    if (answer.answered)
        port = int16Field(answer.values, key::port).value_or(port);
    return answer.code;
}

QString RemoteBoard::GetCallerName(short& port)
{
    // The name came with the caller ID this object delivered; no need to ask the board again.
    const auto found = callerNames_.find(port);
    return found != callerNames_.end() ? found->second : QStringLiteral(" ");
}

short RemoteBoard::GetVersion(TextBuffer& buffer, short which)
{
    if (which == 1) {
        writeBoardText(QStringLiteral("bina RemoteBoard %1 - placa %2 em %3:%4")
                           .arg(QStringLiteral(BINA_REMOTE_VERSION), settings_.boardId, settings_.mqtt.broker.host)
                           .arg(settings_.mqtt.broker.port),
                       buffer);
        return board::kSuccess;
    }
    const Answer answer = call(Operation::GetVersion, {{key::which, which}, {key::buffer, encodeBuffer(buffer)}});
    if (answer.answered) {
        if (const std::optional<TextBuffer> written = bufferField(answer.values, key::buffer))
            buffer = *written;
    }
    return answer.code;
}

}  // namespace bina::remote
