#pragma once

#include "ncid/event_backlog.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bina::ncid::testing {

// A real NCID client: connects (from `from` when given, e.g. 127.0.0.2), keeps every line it
// reads (without CR LF).
class LineClient : public QObject {
    Q_OBJECT
public:
    explicit LineClient(quint16 port, const QHostAddress& from = {}, QObject* parent = nullptr);
    std::vector<QByteArray> lines;
    bool started() const;                       // the 300 line came
    int count(const QByteArray& prefix) const;  // lines starting with it
    std::vector<QByteArray> after300() const;
    QTcpSocket socket;
};

// A client that connects and never reads, with the smallest receive buffer the system allows.
class SilentClient {
public:
    explicit SilentClient(quint16 port);
    ~SilentClient();
    bool connected() const { return fd_ >= 0; }
    // The server has closed or reset the connection (reads nothing: only peeks at the end).
    bool closedByPeer() const;
    bool send(const std::string& bytes);  // all of them, or false

private:
    int fd_ = -1;
};

// The call record's events in memory, for the gateway.
class MemoryBacklog : public EventBacklog {
public:
    // Adds a caller ID and the end of its call on `port` (begun at `start`, default now), returns
    // the caller ID's id.
    std::int64_t addCall(int port, const QString& number, const QString& name, bool answered,
                         QDateTime start = QDateTime::currentDateTimeUtc());
    void add(record::EventRow event);
    std::vector<record::EventRow> eventsAfter(std::int64_t afterId, int limit) const override;
    std::int64_t lastIdBefore(const QDateTime& timeUtc) const override;
    std::int64_t latestId() const;
    std::optional<std::int64_t> cursor() const override;
    void setCursor(std::int64_t id) override;

private:
    mutable std::mutex mutex_;
    std::vector<record::EventRow> events_;
    std::optional<std::int64_t> cursor_;
};

// An NCID server as the protocol sheet has it, standing in for ncidd: sends its start-up lines
// to each connection, answers REQ: YO and keeps every other line it gets. Stopped and started
// again on the same port.
class StandInServer : public QObject {
    Q_OBJECT
public:
    // reads false: reads nothing after its start-up lines, as a server that has hung.
    explicit StandInServer(bool sendsEnd300 = true, bool reads = true, QObject* parent = nullptr);
    bool start(quint16 port = 0);
    void stop();  // closes the listener and every connection
    quint16 port() const { return port_; }
    int connections() const { return connections_; }
    std::vector<QByteArray> received;  // without the REQ: lines

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> peers_;
    bool sendsEnd300_;
    bool reads_;
    quint16 port_ = 0;
    int connections_ = 0;
};

// The stand-in NCID server of standin_ncid_server.py in a child process of its own, so that a
// test can stop it with SIGSTOP or kill it. Killed when destroyed.
class ChildServer : public QObject {
    Q_OBJECT
public:
    enum class Confirms { Yo, Ack };  // answers REQ: YO, or acknowledges each line (set 4)
    explicit ChildServer(Confirms confirms, QObject* parent = nullptr);
    ~ChildServer() override;
    bool start(quint16 port = 0);  // waits until it listens
    void signal(int number);       // SIGSTOP, SIGCONT, SIGKILL
    quint16 port() const { return port_; }
    std::vector<QByteArray> received;  // every line it took, in order

private:
    QProcess process_;
    Confirms confirms_;
    quint16 port_ = 0;
};

}  // namespace bina::ncid::testing
