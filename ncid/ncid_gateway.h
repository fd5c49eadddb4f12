#pragma once

#include "ncid/event_backlog.h"
#include "ncid/line_reader.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

class QTcpSocket;
class QTimer;

namespace bina::ncid {

// bina as an NCID gateway: connects to an NCID server, reads its start-up lines, then sends the
// record's events from the gateway's cursor (a CALL line per caller ID, a CALLINFO line at the
// end of a call that had one).
//
// The cursor moves only past lines the server has confirmed: a kernel that took the bytes proves
// nothing (a server that has stopped reading leaves them in its socket). A server announcing
// feature set 4 is asked (REQ: ACK) to acknowledge each line; any other is sent REQ: YO after
// each batch, and its answer confirms the lines sent before it. What was not confirmed is sent
// again after a reconnect, so a line may reach the server twice, never not at all.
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
        int backlogHours = 24;                    // a first start sends the calls of the last hours
        int firstRetryMs = 1000;
        int maxRetryMs = 60000;
        int startupQuietMs = 2000;  // a server that never sends 300: start-up over after this silence
        int connectTimeoutMs = 10000;
        int stallTimeoutMs = 60000;  // lines waiting this long without the server confirming any: reconnect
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
    struct SentLine {
        std::int64_t eventId = 0;
        QByteArray line;  // without CR LF
    };

    void connectNow();
    void onConnected();
    void onLines();
    void startupLine(const QByteArray& line);
    void startupOver();
    void confirmation(const QByteArray& line);
    void confirmThrough(std::int64_t eventId);
    void storeCursor();
    void sendMore();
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
    bool acknowledging_ = false;     // the server acknowledges each line (feature set 4)
    std::int64_t cursor_ = 0;        // as stored in the record
    std::int64_t sentId_ = 0;        // last event looked at on this connection
    std::deque<SentLine> unconfirmed_;
    std::deque<std::int64_t> yoAsked_;  // per REQ: YO not yet answered, the last event sent before it
    QString lastNotice_;
};

}  // namespace bina::ncid
