#pragma once

#include "ncid/call_event.h"
#include "ncid/line_reader.h"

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

namespace bina::ncid {

// An NCID server: every client gets the start-up lines when it connects and then one line per
// event. It lives on a thread of its own (NcidService) so that clients never hold up the board:
// each client's unsent lines are bounded, and a client whose queue fills is dropped. Lines from
// clients are read and dropped, except "MSG:" lines, which go to every client (feature set 1).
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
        std::function<std::optional<std::vector<LoggedCall>>(int limit)> callLog;
        std::function<QString(int port)> label;
        // Whether events of the port reach clients. Called on the server's thread.
        std::function<bool(int port)> monitored;
        qint64 queueLimitBytes = 256 * 1024;  // beyond the start-up lines
    };

    explicit NcidServer(Options options, QObject* parent = nullptr);
    ~NcidServer() override;

    // On the server's thread. False with a Portuguese text when it cannot listen.
    bool listen(QString* error);
    quint16 port() const;
    std::size_t clientCount() const { return clients_.size(); }

    // On the server's thread: the events of one commit, in order.
    void publish(const std::vector<CallEvent>& events);

signals:
    // Portuguese lines for the log: a client dropped, accept failures.
    void notice(const QString& text);
    void clientCountChanged(int count);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        LineReader reader;
        qint64 allowance = 0;  // most unsent bytes before the client is dropped
    };

    void accept();
    void startClient(QTcpSocket* socket);
    QByteArray startupLines() const;
    void readFrom(QTcpSocket* socket);
    void broadcast(const QByteArray& lines);
    void write(Client& client, const QByteArray& lines);
    void drop(QTcpSocket* socket, const QString& why);
    QString labelFor(int port) const;

    Options options_;
    QTcpServer* server_ = nullptr;
    std::unordered_map<QTcpSocket*, Client> clients_;
};

}  // namespace bina::ncid
