#pragma once

#include "record/record_types.h"
#include "ncid/client_jobs.h"
#include "ncid/gateway_input.h"
#include "ncid/line_reader.h"
#include "ncid/server_lines.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace bina::ncid {

// 127.0.0.1 and ::1.
AddressRanges loopbackRanges();

// An NCID server: every client gets the start-up lines when it connects and then one line per
// event. It lives on a thread of its own (NcidService) so that clients never hold up the board.
// What clients cost is bounded: their number (in all and per address), each client's unsent
// lines and all clients' together (a client whose queue fills, or the slowest one when all queues
// together are full, is dropped), and the "MSG:" lines each may send a second (feature set 1:
// they go to every client). A new client gets the 200 and 210 lines at once, and the call log and
// the OPT: lines and the 300 line after its HELLO lines (HELLO: CMD: no_log | send_log chooses
// the log) or a short wait; REQ: YO is answered ACK: REQ: YO, REQ: ACK with ACK: REQ: ACK, client
// jobs (REQ:, WRK:) as runJob says, REQ: REREAD with the log, OPT: and 300 lines again; other
// lines clients send are read and dropped.
class NcidServer final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;
        QString serverName;  // for the 200 line; default "bina <version>"
        bool sendLog = false;
        int logLines = 100;
        // The newest `limit` calls, newest first; unset or nullopt without a call record. Asked
        // only when the log is sent.
        // Called on the server's thread.
        std::function<std::optional<std::vector<record::CallRow>>(int limit)> callLog;
        std::function<QString(int port)> label;
        // Whether events of the port reach clients. Called on the server's thread.
        std::function<bool(int port)> monitored;
        qint64 queueLimitBytes = 256 * 1024;             // a client's, beyond the start-up lines
        qint64 totalQueueLimitBytes = 64 * 1024 * 1024;  // every client's together
        int maxClients = 1000;
        int maxClientsPerAddress = 20;
        int messagesPerSecond = 5;  // MSG: lines a client may send; more are dropped
        int helloWaitMs = 300;  // how long a new client may take for its HELLO lines
        JobAccess jobs{JobAccess::Level::None, {}};  // feature set 3 unless None
        AddressRanges gatewaysFrom = loopbackRanges();  // where CALL: lines are taken from (set 2)
        // Each gateway call taken, on the server's thread, after clients have it (for the record).
        std::function<void(const GatewayCall& call)> gatewayCall;
        ContactJobs contacts;
        ServerOptions announced;  // the OPT: lines
    };

    explicit NcidServer(Options options, QObject* parent = nullptr);
    ~NcidServer() override;

    // On the server's thread. False with a Portuguese text when it cannot listen.
    bool listen(QString* error);
    quint16 port() const;
    std::size_t clientCount() const { return clients_.size(); }
    qint64 queuedBytes() const { return queuedBytes_; }  // unsent, every client's together

    // On the server's thread: the events of one commit, in order.
    void publish(const std::vector<record::EventRow>& events);

signals:
    // Portuguese lines for the log: a client dropped, accept failures.
    void notice(const QString& text);
    void clientCountChanged(int count);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QString address;  // the peer's, as counted per address
        LineReader reader;
        qint64 allowance = 0;  // most unsent bytes before the client is dropped
        qint64 queued = 0;     // unsent bytes, as last counted in queuedBytes_
        double messageTokens = 0;
        qint64 tokensAtMs = 0;
        bool toldFlooding = false;
        bool greeting = true;         // before its 300 line: what is published is held
        QByteArray held;
        std::optional<bool> wantsLog;  // HELLO: CMD:, else the server's send_log
        QString ident;                 // HELLO: IDENT:, fit for a log line
        bool acknowledging = false;    // REQ: ACK: each gateway line taken is acknowledged
        bool toldGatewayLines = false; // a refused or malformed gateway line was logged
    };

    void accept();
    bool admit(QTcpSocket* socket);
    void startClient(QTcpSocket* socket);
    bool messageAllowed(Client& client);
    void recount(Client& client);
    bool makeRoom(const Client& writer, qint64 bytes);
    void endStartup(QTcpSocket* socket);
    QByteArray logLines(bool sendLog) const;  // the call log and its 25x line
    QByteArray startupRest(const Client& client) const;  // the log, OPT: lines and 300
    void resendLog(Client& client);  // REQ: REREAD
    void readFrom(QTcpSocket* socket);
    void hello(Client& client, const QByteArray& line);
    void readLine(Client& client, const QByteArray& line);
    void gatewayLine(Client& client, const QByteArray& line);
    void broadcast(const QByteArray& lines);
    void write(Client& client, const QByteArray& lines);
    void drop(QTcpSocket* socket, const QString& why);
    QString labelFor(int port) const;

    Options options_;
    QTcpServer* server_ = nullptr;
    std::unordered_map<QTcpSocket*, Client> clients_;
    std::unordered_map<QString, int> perAddress_;
    qint64 queuedBytes_ = 0;
    QTimer* trim_ = nullptr;         // gives freed memory back once clients have gone
    QTimer* refusedTimer_ = nullptr; // one log line for a run of refusals
    int refused_ = 0;
    QString refusedWhy_;
};

}  // namespace bina::ncid
