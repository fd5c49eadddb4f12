#pragma once

#include <QObject>

class QSocketNotifier;

namespace bina::service {

// Turns SIGTERM, SIGINT and SIGHUP into Qt signals on the thread that made the relay: the
// handler only writes the signal's number to a socket pair, which the event loop reads.
//
// catchSignals() is main's first call, so a signal that comes while the program is still starting
// waits in the socket pair for the relay instead of ending the process (SIGHUP's default).
class SignalRelay final : public QObject {
    Q_OBJECT

public:
    // Installs the handlers and unblocks the three signals (a parent may have left them blocked).
    static void catchSignals();

    explicit SignalRelay(QObject* parent = nullptr);
    ~SignalRelay() override;

signals:
    void stopRequested(int signal);  // SIGTERM, SIGINT
    void reloadRequested();          // SIGHUP

private:
    void readSignals();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace bina::service
