#include "ncid/ncid_server.h"

#include "ncid/caller_text.h"
#include "ncid/gateway_input.h"
#include "ncid/server_lines.h"
#include "ncid/socket_error_text.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unordered_set>

#include <sys/socket.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>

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

// One text per machine: an IPv4 peer on an IPv6 socket counts as its IPv4 address.
QString addressKey(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address.toString();
}

// "256 KiB", "64 MiB".
QString sizeText(qint64 bytes)
{
    constexpr qint64 kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? QStringLiteral("%1 MiB").arg(bytes / kMiB) : QStringLiteral("%1 KiB").arg(bytes / 1024);
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

AddressRanges loopbackRanges()
{
    return *parseAddressRanges(QStringLiteral("127.0.0.1,::1"));
}

NcidServer::NcidServer(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    if (options_.serverName.isEmpty())
        options_.serverName = QStringLiteral("bina " BINA_NCID_VERSION);
    trim_ = new QTimer(this);
    trim_->setSingleShot(true);
    trim_->setInterval(1000);
    connect(trim_, &QTimer::timeout, this, [] {
#if defined(__GLIBC__)
        // What the clients' buffers held goes back to the system, not only to the allocator.
        ::malloc_trim(0);
#endif
    });
    refusedTimer_ = new QTimer(this);
    refusedTimer_->setSingleShot(true);
    refusedTimer_->setInterval(60000);
    connect(refusedTimer_, &QTimer::timeout, this, [this] {
        if (refused_ > 0) {
            emit notice(QStringLiteral("NCID: mais %1 clientes recusados no último minuto (%2)").arg(refused_).arg(refusedWhy_));
            refused_ = 0;
            refusedTimer_->start();
        }
    });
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
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (admit(socket))
            startClient(socket);
    }
    emit clientCountChanged(static_cast<int>(clients_.size()));
}

bool NcidServer::admit(QTcpSocket* socket)
{
    QString why;
    const QString address = addressKey(socket->peerAddress());
    if (static_cast<int>(clients_.size()) >= options_.maxClients) {
        why = QStringLiteral("já há %1 clientes, o limite de [ncid] max_clients=").arg(options_.maxClients);
    } else if (const auto found = perAddress_.find(address);
               found != perAddress_.end() && found->second >= options_.maxClientsPerAddress) {
        why = QStringLiteral("já há %1 clientes de %2, o limite de [ncid] max_clients_per_address=")
                  .arg(options_.maxClientsPerAddress)
                  .arg(address);
    }
    if (why.isEmpty())
        return true;
    // Told at once, then at most once a minute with the count.
    if (!refusedTimer_->isActive()) {
        emit notice(QStringLiteral("NCID: cliente %1 recusado: %2").arg(peerText(socket), why));
        refusedTimer_->start();
    } else {
        ++refused_;
        refusedWhy_ = why;
    }
    socket->abort();
    socket->deleteLater();
    return false;
}

void NcidServer::startClient(QTcpSocket* socket)
{
    socket->setParent(this);
    // A small kernel buffer keeps a client that stops reading within our own bound.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kKernelSendBuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Client& client = clients_[socket];
    client.socket = socket;
    client.address = addressKey(socket->peerAddress());
    client.messageTokens = options_.messagesPerSecond;
    client.tokensAtMs = nowMs();
    ++perAddress_[client.address];
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (const auto found = clients_.find(socket); found != clients_.end())
            recount(found->second);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket, {}); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError) { drop(socket, {}); });
    // The greeting now; the log and the 300 once the client has had its time to say HELLO.
    const QByteArray greeting = greetingLines(options_.serverName, options_.jobs.level != JobAccess::Level::None);
    client.allowance = greeting.size() + options_.queueLimitBytes;
    client.greeting = false;
    write(client, greeting);
    if (clients_.find(socket) == clients_.end())
        return;
    client.greeting = true;
    QTimer::singleShot(options_.helloWaitMs, socket, [this, socket] { endStartup(socket); });
}

void NcidServer::endStartup(QTcpSocket* socket)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end() || !found->second.greeting)
        return;
    Client& client = found->second;
    const QByteArray rest = startupRest(client);
    client.allowance += rest.size();
    client.greeting = false;
    QByteArray lines = rest + client.held;
    client.held = QByteArray();
    recount(client);
    write(client, lines);
}

void NcidServer::resendLog(Client& client)
{
    // The log may be longer than the queue, as at connect; asking again before reading it is not
    // given room twice.
    const QByteArray lines = startupRest(client);
    client.allowance = std::max(client.allowance, lines.size() + options_.queueLimitBytes);
    write(client, lines);
}

QByteArray NcidServer::startupRest(const Client& client) const
{
    return logLines(client.wantsLog.value_or(options_.sendLog)) + optionLines(options_.announced) + startupEndLine();
}

QByteArray NcidServer::logLines(bool sendLog) const
{
    QByteArray lines;
    std::optional<std::vector<record::CallRow>> log;
    if (options_.callLog && sendLog)
        log = options_.callLog(options_.logLines);
    if (!options_.callLog) {
        lines += logEndLine(LogState::NoLog);
    } else if (!sendLog) {
        lines += logEndLine(LogState::NotSent);
    } else if (!log) {
        lines += logEndLine(LogState::NoLog);
    } else {
        int sent = 0;
        for (auto call = log->rbegin(); call != log->rend(); ++call) {  // newest last
            if (options_.monitored && !options_.monitored(call->port))
                continue;
            lines += logLine(*call, call->line.isEmpty() ? labelFor(call->port) : call->line);
            ++sent;
        }
        lines += logEndLine(sent > 0 ? LogState::Sent : LogState::Empty);
    }
    return lines;
}

void NcidServer::readFrom(QTcpSocket* socket)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    for (const QByteArray& line : found->second.reader.feed(socket->readAll())) {
        // Answering may drop this very client: look it up again for each line.
        const auto client = clients_.find(socket);
        if (client == clients_.end())
            return;
        if (client->second.greeting) {
            if (line.startsWith("HELLO: ")) {
                hello(client->second, line);
                continue;
            }
            endStartup(socket);  // a client that says something else is past its HELLO lines
        }
        if (clients_.find(socket) == clients_.end())
            return;
        readLine(client->second, line);
    }
}

void NcidServer::hello(Client& client, const QByteArray& line)
{
    // HELLO: IDENT: <client> <version>  /  HELLO: CMD: no_log | send_log (the last HELLO line)
    const QByteArray rest = line.mid(7).trimmed();
    if (rest.startsWith("IDENT:")) {
        client.ident = fieldText(QString::fromUtf8(rest.mid(6)).trimmed(), 60);
    } else if (rest.startsWith("CMD:")) {
        const QByteArray command = rest.mid(4).trimmed();
        if (command == "no_log")
            client.wantsLog = false;
        else if (command == "send_log")
            client.wantsLog = true;
        endStartup(client.socket);
    }
}

void NcidServer::readLine(Client& client, const QByteArray& line)
{
    if (line.trimmed() == "GOODBYE") {
        // A client's way to close (API 1.6): the socket goes at once, said nowhere.
        drop(client.socket, {});
        return;
    }
    if (line.startsWith("MSG:")) {
        if (messageAllowed(client))
            broadcast(messageLine(QString::fromUtf8(line.mid(4)).trimmed(), QDateTime::currentDateTimeUtc()));
    } else if (line.trimmed() == "REQ: YO") {
        write(client, "ACK: REQ: YO\r\n");
    } else if (line.trimmed() == "REQ: ACK") {
        // Acknowledged like every line after it.
        client.acknowledging = true;
        write(client, "ACK: REQ: ACK\r\n");
    } else if (line.startsWith("CALL: ") || line.startsWith("CALLINFO: ")) {
        gatewayLine(client, line);
    } else if (line.startsWith("REQ: ") || line.startsWith("WRK: ")) {
        const JobAnswer answer = runJob(line, client.socket->peerAddress(), options_.jobs, options_.contacts);
        if (!answer.change.isEmpty())
            emit notice(answer.change);
        if (!answer.lines.isEmpty())
            write(client, answer.lines);
        else if (answer.resendLog)
            resendLog(client);
    }
}

void NcidServer::gatewayLine(Client& client, const QByteArray& line)
{
    // Told once per connection: a gateway sending many bad lines writes one log line.
    const auto tell = [&](const QString& text) {
        if (!client.toldGatewayLines)
            emit notice(text);
        client.toldGatewayLines = true;
    };
    if (!inRanges(options_.gatewaysFrom, client.socket->peerAddress())) {
        tell(QStringLiteral("NCID: linhas de gateway de %1 recusadas (fora de [ncid] gateways_from=)")
                 .arg(plainAddress(client.socket->peerAddress()).toString()));
        return;
    }
    const auto call = parseGatewayLine(line, QDateTime::currentDateTimeUtc());
    if (!call) {
        tell(QStringLiteral("NCID: gateway %1 mandou uma linha fora do formato: %2")
                 .arg(peerText(client.socket), fieldText(QString::fromUtf8(line), 80)));
        return;
    }
    // To every other client; the gateway hears back only its acknowledgement.
    QTcpSocket* gateway = client.socket;
    const QByteArray acknowledgement = client.acknowledging ? "ACK: " + line + "\r\n" : QByteArray();
    const QByteArray lines = clientLinesFor(*call);
    std::vector<QTcpSocket*> sockets;
    for (const auto& entry : clients_) {
        if (entry.first != gateway)
            sockets.push_back(entry.first);
    }
    for (QTcpSocket* socket : sockets) {
        if (const auto found = clients_.find(socket); found != clients_.end())
            write(found->second, lines);
    }
    if (const auto found = clients_.find(gateway); found != clients_.end() && !acknowledgement.isEmpty())
        write(found->second, acknowledgement);
    if (options_.gatewayCall)
        options_.gatewayCall(*call);
}

bool NcidServer::messageAllowed(Client& client)
{
    // A bucket of messagesPerSecond tokens, filled at that rate.
    const qint64 now = nowMs();
    const double rate = options_.messagesPerSecond;
    client.messageTokens = std::min(rate, client.messageTokens + (now - client.tokensAtMs) * rate / 1000.0);
    client.tokensAtMs = now;
    if (client.messageTokens >= 1.0) {
        client.messageTokens -= 1.0;
        return true;
    }
    if (!client.toldFlooding) {
        client.toldFlooding = true;
        emit notice(QStringLiteral("NCID: cliente %1 manda mais de %2 linhas MSG: por segundo; as demais são descartadas")
                        .arg(peerText(client.socket))
                        .arg(options_.messagesPerSecond));
    }
    return false;
}

void NcidServer::publish(const std::vector<record::EventRow>& events)
{
    // A call turned away at its caller ID is a HUP: line, not also a CID: one; the board commits
    // the caller ID and the block together.
    std::unordered_set<std::int64_t> hungUp;
    for (const record::EventRow& event : events) {
        if (event.type == record::EventType::Blocked)
            hungUp.insert(event.callId);
    }
    QByteArray lines;
    for (const record::EventRow& event : events) {
        if (event.type == record::EventType::CallerId && hungUp.contains(event.callId))
            continue;
        // A gateway's call reached clients when its line came in.
        if (!event.line.isEmpty())
            continue;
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
    if (client.greeting) {
        // Held until the start-up lines are out: a client shows nothing before its 300.
        if (client.held.size() + lines.size() > options_.queueLimitBytes) {
            drop(socket, QStringLiteral("não terminou o início (fila de %1 cheia)").arg(sizeText(options_.queueLimitBytes)));
            return;
        }
        if (!makeRoom(client, lines.size()))
            return;
        client.held += lines;
        recount(client);
        return;
    }
    if (socket->bytesToWrite() + lines.size() > client.allowance) {
        drop(socket, QStringLiteral("não lê as linhas (fila de %1 cheia)").arg(sizeText(options_.queueLimitBytes)));
        return;
    }
    if (!makeRoom(client, lines.size()))
        return;
    // Straight to the kernel while nothing waits in the socket's own buffer: with thousands of
    // clients, QTcpSocket's write notifiers (switched on and off per write) cost more than the
    // write itself. What the kernel does not take goes through QTcpSocket, after it, in order.
    qint64 sent = 0;
    if (socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(socket->socketDescriptor()), lines.constData(),
                                 static_cast<std::size_t>(lines.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = n > 0 ? n : 0;  // errors show on the socket's next read
    }
    if (sent < lines.size()) {
        socket->write(lines.constData() + sent, lines.size() - sent);
        recount(client);
    }
}

void NcidServer::recount(Client& client)
{
    const qint64 queued = client.socket->bytesToWrite() + client.held.size();
    queuedBytes_ += queued - client.queued;
    client.queued = queued;
}

bool NcidServer::makeRoom(const Client& writer, qint64 bytes)
{
    // Every queue together is bounded too: the client furthest behind goes first.
    while (queuedBytes_ + bytes > options_.totalQueueLimitBytes) {
        auto slowest = std::max_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
            return a.second.queued < b.second.queued;
        });
        if (slowest == clients_.end())
            return true;
        QTcpSocket* socket = slowest->first;
        const bool writerGoes = socket == writer.socket || slowest->second.queued <= writer.queued;
        if (writerGoes)
            socket = writer.socket;
        drop(socket, QStringLiteral("não lê as linhas (as filas de todos os clientes juntas passaram de %1)")
                         .arg(sizeText(options_.totalQueueLimitBytes)));
        if (writerGoes)
            return false;
    }
    return true;
}

void NcidServer::drop(QTcpSocket* socket, const QString& why)
{
    const auto found = clients_.find(socket);
    if (found == clients_.end())
        return;
    if (!why.isEmpty()) {
        emit notice(QStringLiteral("NCID: cliente %1 desconectado: %2").arg(peerText(socket), why));
        resetOnClose(socket);
    }
    queuedBytes_ -= found->second.queued;
    if (const auto count = perAddress_.find(found->second.address); count != perAddress_.end() && --count->second <= 0)
        perAddress_.erase(count);
    clients_.erase(found);
    trim_->start();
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
