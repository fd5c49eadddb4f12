/*
 * Supplies the two ends of an NCID conversation for tests, plus an in-memory event store. The
 * clients and the in-process server work over loopback TCP, while ChildServer runs its server in a
 * Python process and learns its port and received lines from that process's standard output. The
 * Qt classes gather lines in readyRead slots, so their line vectors and ports fill only while Qt
 * processes events, and a test has to wait for them. MemoryBacklog guards its events and cursor
 * with one mutex.
 */
#include "ncid_test_support.h"

#include "board_fixture.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace bina::ncid::testing {

LineClient::LineClient(quint16 port, const QHostAddress& from, QObject* parent) : QObject(parent)
{
    connect(&socket, &QTcpSocket::readyRead, this, [this] {
        // One readyRead may bring several lines or part of one. The loop takes the complete ones
        // and leaves an unfinished line in the socket's buffer for the next signal.
        while (socket.canReadLine()) {
            QByteArray line = socket.readLine();
            if (line.endsWith("\r\n"))
                line.chop(2);
            lines.push_back(line);
        }
    });
    // The source address has to be bound before connecting, since connecting would otherwise pick
    // it.
    if (!from.isNull())
        socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
}

bool LineClient::started() const
{
    return count("300 ") > 0;
}

int LineClient::count(const QByteArray& prefix) const
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const QByteArray& l) { return l.startsWith(prefix); }));
}

std::vector<QByteArray> LineClient::after300() const
{
    // Searches for the first 300 line, so a later one would be kept in the result. Without any,
    // the result is empty, the same as when nothing followed it.
    auto end = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("300 "); });
    return end == lines.end() ? std::vector<QByteArray>{} : std::vector<QByteArray>(end + 1, lines.end());
}

SilentClient::SilentClient(quint16 port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel raises 1 to its own minimum. It is set before connect so that the receive window
    // is small from the start and the server's unread output soon backs up.
    int small = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SilentClient::~SilentClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SilentClient::send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // A send may take only part of the bytes, so the loop goes on from the offset.
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool SilentClient::closedByPeer() const
{
    // After a reset, SO_ERROR holds it; after a close, the data is still queued but the
    // connection state says so.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0)
        return true;
    char byte;
    // Peeking leaves the byte queued, so the check frees no room in the receive buffer, and
    // MSG_DONTWAIT keeps it from blocking on an open, idle connection.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::int64_t MemoryBacklog::addCall(int port, const QString& number, const QString& name, bool answered,
                                    QDateTime start)
{
    record::EventRow caller;
    caller.type = record::EventType::CallerId;
    caller.port = port;
    caller.timeUtc = start;
    caller.number = number;
    caller.lineName = name;
    add(caller);
    // Read before the end event is added, while the caller ID is still the latest. No lock is held
    // here because add and latestId each take the mutex, which is not recursive.
    const std::int64_t id = latestId();
    record::EventRow end = caller;
    end.type = record::EventType::CallEnd;
    end.timeUtc = start.addSecs(30);
    end.callStartUtc = start;
    end.answered = answered;
    add(end);
    return id;
}

void MemoryBacklog::add(record::EventRow event)
{
    std::lock_guard lock(mutex_);
    event.id = static_cast<std::int64_t>(events_.size()) + 1;
    // A caller ID opens a new call under its own id, and other events inherit the call of the
    // event before them. Two addCall calls on an empty backlog give ids 1 and 2 with callId 1,
    // then 3 and 4 with callId 3.
    event.callId = event.type == record::EventType::CallerId || events_.empty() ? event.id : events_.back().callId;
    events_.push_back(std::move(event));
}

std::vector<record::EventRow> MemoryBacklog::eventsAfter(std::int64_t afterId, int limit) const
{
    std::lock_guard lock(mutex_);
    std::vector<record::EventRow> out;
    for (const record::EventRow& e : events_) {
        // A limit of 0 returns nothing; it does not mean unlimited.
        if (e.id > afterId && static_cast<int>(out.size()) < limit)
            out.push_back(e);
    }
    return out;
}

std::int64_t MemoryBacklog::lastIdBefore(const QDateTime& timeUtc) const
{
    std::lock_guard lock(mutex_);
    std::int64_t id = 0;
    for (const record::EventRow& e : events_) {
        // The comparison is strict: with events at 12:00:00 (id 1) and 12:00:30 (id 2), asking for
        // 12:00:30 gives 1. If nothing is earlier, the result stays 0.
        if (e.timeUtc < timeUtc)
            id = e.id;
    }
    return id;
}

std::int64_t MemoryBacklog::latestId() const
{
    std::lock_guard lock(mutex_);
    return events_.empty() ? 0 : events_.back().id;
}

std::optional<std::int64_t> MemoryBacklog::cursor() const
{
    std::lock_guard lock(mutex_);
    return cursor_;
}

void MemoryBacklog::setCursor(std::int64_t id)
{
    std::lock_guard lock(mutex_);
    cursor_ = id;
}

StandInServer::StandInServer(bool sendsEnd300, bool reads, QObject* parent)
    : QObject(parent), sendsEnd300_(sendsEnd300), reads_(reads)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* peer = server_.nextPendingConnection()) {
            ++connections_;
            peers_.push_back(peer);
            // This branch sends the 300 line whatever sendsEnd300_ says, and attaches no readyRead
            // slot, so REQ: YO goes unanswered and received stays empty.
            if (!reads_) {
                peer->setReadBufferSize(1);  // Qt stops taking bytes from the kernel
                peer->write("200 NCID Server: stand-in 1.0\r\n300 End of connection startup\r\n");
                continue;
            }
            connect(peer, &QTcpSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    QByteArray line = peer->readLine();
                    if (line.endsWith("\r\n"))
                        line.chop(2);
                    if (line == "REQ: YO")
                        peer->write("ACK: REQ: YO\r\n");
                    else if (!line.startsWith("REQ: "))
                        received.push_back(line);
                }
            });
            peer->write("200 NCID Server: stand-in 1.0\r\n210 API: 1.0 Feature Set 1 2\r\n");
            peer->write(
                "CIDLOG: *DATE*01012026*TIME*1200*LINE*-*NMBR*1*MESG*NONE*NAME*OLD*\r\n250 End of call log\r\n");
            if (sendsEnd300_)
                peer->write("300 End of connection startup\r\n");
        }
    });
}

bool StandInServer::start(quint16 port)
{
    if (!server_.listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system chooses the port. The number is kept through stop, so a test can pass
    // it back to start; connections_ and received also carry over.
    port_ = server_.serverPort();
    return true;
}

void StandInServer::stop()
{
    server_.close();
    for (QTcpSocket* peer : peers_) {
        peer->abort();
        peer->deleteLater();
    }
    peers_.clear();
}

ChildServer::ChildServer(Confirms confirms, QObject* parent) : QObject(parent), confirms_(confirms)
{
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().chopped(1);
            if (line.startsWith("PORT "))
                port_ = static_cast<quint16>(line.mid(5).toUInt());
            else if (line.startsWith("GOT "))
                received.push_back(line.mid(4));
        }
    });
}

ChildServer::~ChildServer()
{
    if (process_.state() != QProcess::NotRunning) {
        signal(SIGCONT);
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool ChildServer::start(quint16 port)
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
    // Cleared so that the wait below ends on the new child's PORT line and not on the port of an
    // earlier run.
    port_ = 0;
    // Only standard error is forwarded; standard output stays readable here, as the PORT and GOT
    // lines arrive on it.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
                   {QStringLiteral(NCID_STANDIN_SERVER), QString::number(port),
                    confirms_ == Confirms::Ack ? QStringLiteral("ack") : QStringLiteral("yo")});
    return softboard::testing::waitFor([this] { return port_ != 0; }, 30000);
}

void ChildServer::signal(int number)
{
    // Without a running child processId is 0, and kill with pid 0 would signal the test's own
    // process group.
    if (process_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process_.processId()), number);
    // Waits for the exit, up to 10 seconds, so the caller normally finds the child gone on return.
    // Other signals return at once.
    if (number == SIGKILL)
        process_.waitForFinished(10000);
}

}  // namespace bina::ncid::testing
