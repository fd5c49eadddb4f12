#pragma once

#include "ncid/event_backlog.h"
#include "ncid/line_reader.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QTcpSocket;
class QTimer;

namespace bina::ncid {

// bina as an NCID gateway: connects to an NCID server, reads its start-up lines, then sends the
// record's events from the gateway's cursor (a CALL line per caller ID, a CALLINFO line at the
// end of a call that had one). The cursor moves once a line has been handed to the system, so a
// restarted board sends nothing twice. A lost connection is tried again with back-off.
// Lives on the NCID thread; wake() is called there when the record has new events.
class NcidGateway final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString host;
        quint16 port = 3333;
        EventBacklog* backlog = nullptr;
        std::function<QString(int port)> label;
        std::function<bool(int port)> monitored;  // called on the gateway's thread
        int firstRetryMs = 1000;
        int maxRetryMs = 60000;
        int startupQuietMs = 2000;  // a server that never sends 300: start-up over after this silence
        int connectTimeoutMs = 10000;
        int stallTimeoutMs = 60000;  // lines waiting this long without the server taking any: reconnect
    };

    explicit NcidGateway(Options options, QObject* parent = nullptr);
    ~NcidGateway() override;

    void start();
    void wake();
    bool ready() const { return state_ == State::Ready; }

signals:
    // Portuguese lines for the log, once per change of state or reason.
    void notice(const QString& text);
    void readyChanged(bool ready);

private:
    enum class State { Idle, Connecting, Startup, Ready };

    void connectNow();
    void onConnected();
    void onLines();
    void startupOver();
    void sendMore();
    void onWritten();
    void lost(const QString& why);
    void say(const QString& text);

    Options options_;
    QTcpSocket* socket_ = nullptr;
    QTimer* retry_ = nullptr;
    QTimer* quiet_ = nullptr;
    QTimer* stall_ = nullptr;
    LineReader reader_;
    State state_ = State::Idle;
    int retryMs_ = 0;
    std::int64_t sentId_ = 0;  // last event id written to the socket
    bool writing_ = false;     // a batch waits to be handed to the system
    QString lastNotice_;
};

}  // namespace bina::ncid
