#include "ncid/ncid_gateway.h"

#include "ncid/gateway_lines.h"
#include "ncid/socket_error_text.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace bina::ncid {

namespace {

constexpr int kBatch = 256;
constexpr std::size_t kMaxUnconfirmed = 512;  // lines sent and not yet confirmed, before we wait

constexpr QByteArrayView kAckPrefix = "ACK: ";
constexpr QByteArrayView kYo = "REQ: YO";

// "210 API: 1.11 Feature Set 1 2 3 4": whether set `set` is among those announced.
bool announcesSet(const QByteArray& line, QByteArrayView set)
{
    const qsizetype at = line.indexOf("Feature Set");
    if (at < 0)
        return false;
    const QList<QByteArray> words = line.mid(at + 11).simplified().split(' ');
    return std::find(words.begin(), words.end(), set) != words.end();
}

// "0.3", "2", "60": seconds for the log.
QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'f', ms % 1000 ? 1 : 0);
}

}  // namespace

NcidGateway::NcidGateway(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    retryMs_ = options_.firstRetryMs;
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &NcidGateway::connectNow);
    stall_ = new QTimer(this);
    stall_->setSingleShot(true);
    connect(stall_, &QTimer::timeout, this, [this] {
        lost(QStringLiteral("o servidor não confirmou as linhas em %1 s").arg(seconds(options_.stallTimeoutMs)));
    });
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    connect(quiet_, &QTimer::timeout, this, [this] {
        if (state_ == State::Connecting)
            lost(QStringLiteral("sem resposta em %1 s").arg(seconds(options_.connectTimeoutMs)));
        else if (state_ == State::Startup)
            startupOver();
    });
}

NcidGateway::~NcidGateway()
{
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void NcidGateway::start()
{
    // A gateway new to this record starts with the recent past, not the record's whole history;
    // the starting point is stored at once, so a gateway that never reached a server sends, at
    // its next start, what this run could not.
    if (const auto stored = options_.backlog->cursor()) {
        cursor_ = *stored;
    } else {
        const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-3600LL * options_.backlogHours);
        cursor_ = options_.backlog->lastIdBefore(since);
        options_.backlog->setCursor(cursor_);
    }
    connectNow();
}

void NcidGateway::connectNow()
{
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    reader_ = LineReader();
    acknowledging_ = false;
    sentId_ = cursor_;  // what was not confirmed goes again
    unconfirmed_.clear();
    yoAsked_.clear();
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &NcidGateway::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &NcidGateway::onLines);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { lost(QStringLiteral("o servidor fechou a conexão")); });
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { lost(socketErrorText(error)); });
    state_ = State::Connecting;
    quiet_->start(options_.connectTimeoutMs);
    socket_->connectToHost(options_.host, options_.port);
}

void NcidGateway::onConnected()
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    state_ = State::Startup;
    quiet_->start(options_.connectTimeoutMs);
}

void NcidGateway::onLines()
{
    const auto lines = reader_.feed(socket_->readAll());
    for (const QByteArray& line : lines) {
        if (state_ == State::Startup)
            startupLine(line);
        else if (state_ == State::Ready)
            confirmation(line);
        else
            return;  // lost meanwhile
    }
    // Older servers end their start-up without a 300: wait for a pause instead.
    if (state_ == State::Startup && !lines.empty())
        quiet_->start(options_.startupQuietMs);
}

void NcidGateway::startupLine(const QByteArray& line)
{
    if (line.startsWith("210 "))
        acknowledging_ = announcesSet(line, "4");
    else if (line.startsWith("300"))
        startupOver();
}

void NcidGateway::startupOver()
{
    quiet_->stop();
    state_ = State::Ready;
    retryMs_ = options_.firstRetryMs;
    if (acknowledging_)
        socket_->write("REQ: ACK\r\n");
    say(QStringLiteral("NCID: gateway conectado a %1:%2").arg(options_.host).arg(options_.port));
    emit readyChanged(true);
    sendMore();
}

void NcidGateway::confirmation(const QByteArray& line)
{
    // The server's other lines (its clients' CID lines, messages) are not ours to act on.
    if (!line.startsWith(kAckPrefix))
        return;
    const QByteArray acknowledged = line.mid(kAckPrefix.size());
    if (acknowledged == kYo) {
        if (yoAsked_.empty())
            return;
        const std::int64_t through = yoAsked_.front();
        yoAsked_.pop_front();
        confirmThrough(through);
        return;
    }
    // TCP keeps order: a line acknowledged confirms every line sent before it.
    const auto found = std::find_if(unconfirmed_.begin(), unconfirmed_.end(),
                                    [&](const SentLine& sent) { return sent.line == acknowledged; });
    if (found != unconfirmed_.end())
        confirmThrough(found->eventId);
}

void NcidGateway::confirmThrough(std::int64_t eventId)
{
    while (!unconfirmed_.empty() && unconfirmed_.front().eventId <= eventId)
        unconfirmed_.pop_front();
    if (unconfirmed_.empty())
        stall_->stop();
    else
        stall_->start(options_.stallTimeoutMs);  // the server is confirming them
    storeCursor();
    sendMore();
}

void NcidGateway::storeCursor()
{
    // Past every event looked at, except those from the oldest unconfirmed line on.
    const std::int64_t through = unconfirmed_.empty() ? sentId_ : unconfirmed_.front().eventId - 1;
    if (through <= cursor_)
        return;
    cursor_ = through;
    options_.backlog->setCursor(cursor_);
}

void NcidGateway::wake()
{
    if (state_ == State::Ready)
        sendMore();
}

void NcidGateway::sendMore()
{
    while (state_ == State::Ready && unconfirmed_.size() < kMaxUnconfirmed) {
        const std::vector<record::EventRow> events = options_.backlog->eventsAfter(sentId_, kBatch);
        if (events.empty())
            return;
        QByteArray lines;
        for (const record::EventRow& event : events) {
            if (options_.monitored && !options_.monitored(event.port))
                continue;
            QByteArray line = gatewayLineForEvent(
                event, options_.label ? options_.label(event.port) : QStringLiteral("P%1").arg(event.port));
            if (line.isEmpty())
                continue;
            lines += line;
            line.chop(2);  // CR LF
            unconfirmed_.push_back({event.id, std::move(line)});
        }
        sentId_ = events.back().id;
        if (lines.isEmpty()) {
            storeCursor();
            continue;
        }
        if (!acknowledging_) {
            lines += kYo.toByteArray() + "\r\n";
            yoAsked_.push_back(unconfirmed_.back().eventId);
        }
        if (!stall_->isActive())
            stall_->start(options_.stallTimeoutMs);
        socket_->write(lines);
    }
}

void NcidGateway::lost(const QString& why)
{
    if (state_ == State::Idle)
        return;
    const bool wasReady = state_ == State::Ready;
    state_ = State::Idle;
    quiet_->stop();
    stall_->stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    if (wasReady)
        emit readyChanged(false);
    say(QStringLiteral("NCID: gateway sem conexão com %1:%2: %3; nova tentativa em %4 s")
            .arg(options_.host)
            .arg(options_.port)
            .arg(why, seconds(retryMs_)));
    retry_->start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, options_.maxRetryMs);
}

void NcidGateway::say(const QString& text)
{
    if (text == lastNotice_)
        return;
    lastNotice_ = text;
    emit notice(text);
}

}  // namespace bina::ncid
