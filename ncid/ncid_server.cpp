#include "ncid/ncid_server.h"

#include "ncid/server_lines.h"
#include "ncid/socket_error_text.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>

namespace bina::ncid {

namespace {

constexpr int kListenBacklog = 1024;
constexpr int kKernelSendBuffer = 64 * 1024;

// A client that stopped reading would keep its unsent lines in the kernel until a timeout: reset
// the connection instead.
void resetOnClose(QTcpSocket* socket)
{
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

QString peerText(const QTcpSocket* socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

}  // namespace

NcidServer::NcidServer(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    if (options_.serverName.isEmpty())
        options_.serverName = QStringLiteral("bina " BINA_NCID_VERSION);
}

NcidServer::~NcidServer()
{
    for (auto& [socket, client] : clients_) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool NcidServer::listen(QString* error)
{
    server_ = new QTcpServer(this);
    server_->setListenBacklogSize(kListenBacklog);
    if (!server_->listen(options_.address, options_.port)) {
        if (error) {
            *error = QStringLiteral("NCID: não foi possível escutar em %1:%2: %3")
                         .arg(options_.address.toString())
                         .arg(options_.port)
                         .arg(socketErrorText(server_->serverError()));
        }
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, &NcidServer::accept);
    connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        // Out of descriptors: wait a little instead of spinning on the listening socket.
        emit notice(QStringLiteral("NCID: falha ao aceitar um cliente: %1").arg(socketErrorText(error)));
        server_->pauseAccepting();
        QTimer::singleShot(1000, server_, [this] { server_->resumeAccepting(); });
    });
    return true;
}

quint16 NcidServer::port() const
{
    return server_ ? server_->serverPort() : 0;
}

void NcidServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection())
        startClient(socket);
    emit clientCountChanged(static_cast<int>(clients_.size()));
}

void NcidServer::startClient(QTcpSocket* socket)
{
    socket->setParent(this);
    // A small kernel buffer keeps a client that stops reading within our own bound.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kKernelSendBuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Client& client = clients_[socket];
    client.socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket, {}); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError) { drop(socket, {}); });
    const QByteArray startup = startupLines();
    client.allowance = startup.size() + options_.queueLimitBytes;
    write(client, startup);
}

QByteArray NcidServer::startupLines() const
{
    QByteArray lines = greetingLines(options_.serverName);
    std::optional<std::vector<LoggedCall>> log;
    if (options_.callLog && options_.sendLog)
        log = options_.callLog(options_.logLines);
    if (!options_.callLog) {
        lines += logEndLine(LogState::NoLog);
    } else if (!options_.sendLog) {
        lines += logEndLine(LogState::NotSent);
    } else if (!log) {
        lines += logEndLine(LogState::NoLog);
    } else {
        int sent = 0;
        for (auto call = log->rbegin(); call != log->rend(); ++call) {  // newest last
            if (options_.monitored && !options_.monitored(call->port))
                continue;
            lines += logLine(*call, labelFor(call->port));
            ++sent;
        }
        lines += logEndLine(sent > 0 ? LogState::Sent : LogState::Empty);
    }
    return lines + startupEndLine();
}

void NcidServer::readFrom(QTcpSocket* socket)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    for (const QByteArray& line : found->second.reader.feed(socket->readAll())) {
        if (line.startsWith("MSG:"))
            broadcast(messageLine(QString::fromUtf8(line.mid(4)).trimmed()));
    }
}

void NcidServer::publish(const std::vector<CallEvent>& events)
{
    QByteArray lines;
    for (const CallEvent& event : events) {
        if (options_.monitored && !options_.monitored(event.port))
            continue;
        lines += linesForEvent(event, labelFor(event.port));
    }
    if (!lines.isEmpty())
        broadcast(lines);
}

void NcidServer::broadcast(const QByteArray& lines)
{
    // Dropping a client changes the table: collect first.
    std::vector<QTcpSocket*> sockets;
    sockets.reserve(clients_.size());
    for (const auto& entry : clients_)
        sockets.push_back(entry.first);
    for (QTcpSocket* socket : sockets) {
        const auto found = clients_.find(socket);
        if (found != clients_.end())
            write(found->second, lines);
    }
}

void NcidServer::write(Client& client, const QByteArray& lines)
{
    QTcpSocket* socket = client.socket;
    if (socket->bytesToWrite() + lines.size() > client.allowance) {
        drop(socket, QStringLiteral("não lê as linhas (fila de %1 KiB cheia)").arg(options_.queueLimitBytes / 1024));
        return;
    }
    // Straight to the kernel while nothing waits in the socket's own buffer: with thousands of
    // clients, QTcpSocket's write notifiers (switched on and off per write) cost more than the
    // write itself. What the kernel does not take goes through QTcpSocket, after it, in order.
    qint64 sent = 0;
    if (socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(socket->socketDescriptor()), lines.constData(),
                                 static_cast<std::size_t>(lines.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = n > 0 ? n : 0;  // errors show on the socket's next read
    }
    if (sent < lines.size())
        socket->write(lines.constData() + sent, lines.size() - sent);
}

void NcidServer::drop(QTcpSocket* socket, const QString& why)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    if (!why.isEmpty()) {
        emit notice(QStringLiteral("NCID: cliente %1 desligado: %2").arg(peerText(socket), why));
        resetOnClose(socket);
    }
    clients_.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit clientCountChanged(static_cast<int>(clients_.size()));
}

QString NcidServer::labelFor(int port) const
{
    return options_.label ? options_.label(port) : QStringLiteral("P%1").arg(port);
}

}  // namespace bina::ncid
