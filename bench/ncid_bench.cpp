// NCID server: how many clients it holds at once and how long a caller ID takes from the commit
// of the record to each client's CID line, at 1, 100 and 1,000 clients (and more). The clients
// are real sockets read by four threads of their own, so the readers are not what is measured.
// Prints a markdown table; nothing is asserted.
#include "ncid/ncid_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bina::ncid;
namespace record = bina::record;

namespace {

constexpr int kReaderThreads = 4;

struct Client {
    QTcpSocket* socket = nullptr;  // lives on its reader thread
    std::atomic<bool> started{false};
    std::atomic<int> cidLines{0};
    std::atomic<qint64> lastCidNs{0};
};

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);  // the server's notices
        QThread::usleep(50);
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

void raiseFileLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

void measure(int clientCount, int calls)
{
    NcidSettings settings;
    settings.listen = ListenAddress{QHostAddress(QHostAddress::LocalHost), 0};
    // Every client comes from the loopback: the limits are the row's count.
    settings.maxClients = std::max(clientCount, 1);
    settings.maxClientsPerAddress = settings.maxClients;
    QString error;
    auto service = NcidService::start(settings, {}, &error);
    if (service)
        QObject::connect(service.get(), &NcidService::notice,
                         [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    if (!service) {
        std::printf("| %d | server did not start: %s |\n", clientCount, qPrintable(error));
        return;
    }
    std::vector<std::unique_ptr<QThread>> readers;
    std::vector<QObject*> contexts;
    for (int i = 0; i < kReaderThreads; ++i) {
        readers.push_back(std::make_unique<QThread>());
        contexts.push_back(new QObject);
        contexts.back()->moveToThread(readers.back().get());
        readers.back()->start();
    }
    QElapsedTimer clock;
    clock.start();
    const quint16 port = service->serverPort();
    std::vector<Client> clients(static_cast<std::size_t>(clientCount));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Client* client = &clients[i];
        QMetaObject::invokeMethod(
            contexts[i % kReaderThreads], [client, port, &clock, context = contexts[i % kReaderThreads]] {
                client->socket = new QTcpSocket(context);
                QTcpSocket* socket = client->socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, client, &clock] {
                    while (socket->canReadLine()) {
                        const QByteArray line = socket->readLine();
                        if (line.startsWith("300 ")) {
                            client->started = true;
                        } else if (line.startsWith("CID: ")) {
                            client->lastCidNs = clock.nsecsElapsed();
                            ++client->cidLines;
                        }
                    }
                });
                socket->connectToHost(QHostAddress::LocalHost, port);
            });
    }
    const auto startedCount = [&] {
        return static_cast<int>(
            std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.started.load(); }));
    };
    const bool allStarted = waitUntil([&] { return startedCount() == clientCount; }, 120000);
    const double connectMs = clock.nsecsElapsed() / 1e6;

    std::vector<double> firstMs, medianMs, lastMs, postUs;
    for (int call = 1; allStarted && call <= calls; ++call) {
        record::EventRow event;
        event.type = record::EventType::CallerId;
        event.port = 1;
        event.timeUtc = QDateTime::currentDateTimeUtc();
        event.number = QStringLiteral("11%1").arg(33220000 + call);
        event.lineName = QStringLiteral("BENCH");
        const qint64 posted = clock.nsecsElapsed();
        service->eventsCommitted({event});
        postUs.push_back((clock.nsecsElapsed() - posted) / 1e3);
        waitUntil(
            [&] {
                return std::all_of(clients.begin(), clients.end(),
                                   [&](const Client& c) { return c.cidLines.load() >= call; });
            },
            60000);
        std::vector<double> delays;
        for (const Client& c : clients)
            delays.push_back((c.lastCidNs.load() - posted) / 1e6);
        firstMs.push_back(*std::min_element(delays.begin(), delays.end()));
        medianMs.push_back(percentile(delays, 0.5));
        lastMs.push_back(*std::max_element(delays.begin(), delays.end()));
        QThread::msleep(20);  // calls apart, as on a real line
    }
    if (allStarted) {
        std::printf("| %d | %d | %.0f | %.3f | %.3f | %.3f | %.3f | %.1f |\n", clientCount, startedCount(), connectMs,
                    percentile(firstMs, 0.5), percentile(medianMs, 0.5), percentile(lastMs, 0.5),
                    percentile(lastMs, 0.9), percentile(postUs, 0.5));
    } else {
        std::printf("| %d | %d (120 s) | — | — | — | — | — | — |\n", clientCount, startedCount());
    }
    std::fflush(stdout);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        QMetaObject::invokeMethod(
            contexts[i], [context = contexts[i]] { delete context; }, Qt::BlockingQueuedConnection);
        readers[i]->quit();
        readers[i]->wait();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    raiseFileLimit();
    std::vector<int> counts = {1, 100, 1000, 5000};
    if (argc > 1) {
        counts.clear();
        for (int i = 1; i < argc; ++i)
            counts.push_back(std::atoi(argv[i]));
    }
    std::printf("30 caller IDs per row, medians over them (p90 for the last client too).\n\n");
    std::printf("| clients | got start-up | all connected, ms | caller ID → CID: first client, ms | median client, ms "
                "| last client, ms | last client p90, ms | eventsCommitted() cost, µs |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int count : counts)
        measure(count, 30);
    return 0;
}
