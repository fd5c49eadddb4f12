#include "service/signal_relay.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace bina::service {

namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void relay(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do about a full pipe: a signal already waiting there says the same.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
}

}  // namespace

void SignalRelay::catchSignals()
{
    if (pipeEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = relay;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t caught;
    sigemptyset(&caught);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
        sigaddset(&caught, number);
    }
    ::sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

SignalRelay::SignalRelay(QObject* parent) : QObject(parent)
{
    catchSignals();
    if (pipeEnds[0] < 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalRelay::readSignals);
}

SignalRelay::~SignalRelay()
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::signal(number, SIG_DFL);
}

void SignalRelay::readSignals()
{
    unsigned char byte = 0;
    while (::read(pipeEnds[1], &byte, 1) == 1) {
        if (byte == SIGHUP)
            emit reloadRequested();
        else
            emit stopRequested(byte);
    }
}

}  // namespace bina::service
