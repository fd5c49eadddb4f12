#include "ncid/ncid_gateway.h"

#include "ncid/gateway_lines.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace bina::ncid {

namespace {

constexpr int kBatch = 256;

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
        lost(QStringLiteral("o servidor não lê as linhas há %1 s").arg(options_.stallTimeoutMs / 1000));
    });
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    connect(quiet_, &QTimer::timeout, this, [this] {
        if (state_ == State::Connecting)
            lost(QStringLiteral("sem resposta em %1 s").arg(options_.connectTimeoutMs / 1000));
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
    // A gateway new to this record starts from now, not from the record's whole history.
    if (options_.backlog->cursor() == 0)
        options_.backlog->setCursor(options_.backlog->latestId());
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
    writing_ = false;
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &NcidGateway::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &NcidGateway::onLines);
    connect(socket_, &QTcpSocket::bytesWritten, this, &NcidGateway::onWritten);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { lost(QStringLiteral("o servidor fechou a ligação")); });
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { lost(socket_->errorString()); });
    state_ = State::Connecting;
    quiet_->start(options_.connectTimeoutMs);
    socket_->connectToHost(options_.host, options_.port);
}

void NcidGateway::onConnected()
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A server that stops reading shows within our own bound, not after megabytes of kernel buffer.
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    state_ = State::Startup;
    quiet_->start(options_.connectTimeoutMs);
}

void NcidGateway::onLines()
{
    const auto lines = reader_.feed(socket_->readAll());
    if (state_ != State::Startup)
        return;  // the server's lines after start-up are its clients' business
    for (const QByteArray& line : lines) {
        if (line.startsWith("300")) {
            startupOver();
            return;
        }
    }
    // Older servers end their start-up without a 300: wait for a pause instead.
    if (!lines.empty())
        quiet_->start(options_.startupQuietMs);
}

void NcidGateway::startupOver()
{
    quiet_->stop();
    state_ = State::Ready;
    retryMs_ = options_.firstRetryMs;
    say(QStringLiteral("NCID: gateway ligado a %1:%2").arg(options_.host).arg(options_.port));
    emit readyChanged(true);
    sendMore();
}

void NcidGateway::wake()
{
    if (state_ == State::Ready && !writing_)
        sendMore();
}

void NcidGateway::sendMore()
{
    while (state_ == State::Ready && !writing_) {
        const std::int64_t from = options_.backlog->cursor();
        const std::vector<CallEvent> events = options_.backlog->eventsAfter(from, kBatch);
        if (events.empty())
            return;
        QByteArray lines;
        for (const CallEvent& event : events) {
            if (options_.monitored && !options_.monitored(event.port))
                continue;
            lines += gatewayLineForEvent(event, options_.label ? options_.label(event.port)
                                                               : QStringLiteral("P%1").arg(event.port));
        }
        sentId_ = events.back().id;
        if (lines.isEmpty()) {
            options_.backlog->setCursor(sentId_);
            continue;
        }
        writing_ = true;
        stall_->start(options_.stallTimeoutMs);
        socket_->write(lines);
    }
}

void NcidGateway::onWritten()
{
    if (!writing_)
        return;
    stall_->start(options_.stallTimeoutMs);  // the server is taking them
    if (socket_->bytesToWrite() > 0)
        return;
    stall_->stop();
    writing_ = false;
    options_.backlog->setCursor(sentId_);
    sendMore();
}

void NcidGateway::lost(const QString& why)
{
    if (state_ == State::Idle)
        return;
    const bool wasReady = state_ == State::Ready;
    state_ = State::Idle;
    quiet_->stop();
    stall_->stop();
    writing_ = false;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    if (wasReady)
        emit readyChanged(false);
    say(QStringLiteral("NCID: gateway sem ligação a %1:%2: %3; nova tentativa em %4 s")
            .arg(options_.host)
            .arg(options_.port)
            .arg(why)
            .arg(retryMs_ / 1000.0, 0, 'f', retryMs_ % 1000 ? 1 : 0));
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
