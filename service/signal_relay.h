#pragma once

#include <QObject>

class QSocketNotifier;

namespace bina::service {

// Turns SIGTERM, SIGINT and SIGHUP into Qt signals on the thread that made the relay: the
// handler only writes the signal's number to a socket pair, which the event loop reads.
class SignalRelay final : public QObject {
    Q_OBJECT

public:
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
