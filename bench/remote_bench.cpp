// The remote board through a private mosquitto on this machine:
//  1. round trip of an operation from the window's thread to a real bina-board and back
//     (PortCount on the query topic, SetTwist on the command topic), against the same calls on
//     the software board in the window's own process;
//  2. the delay a remote window adds to a caller-ID line: each caller ID reaches OnCallerId on the
//     software board's own thread (where a local window would log it) and, through the board's
//     outbox, the broker and RemoteBoard, on this thread; the difference per caller ID.
//     The board there is bina-board's parts in this process (SoftBoard with its outbox, and the
//     command server), so both moments are read from one clock.
//
// bina_remote_bench [OPERATIONS] [SECONDS] [--nagle]   (default 2000 operations, 40 s of calls;
// --nagle: the broker without set_tcp_nodelay)

#include "broker_settings.h"
#include "child_process.h"
#include "service/command_server.h"
#include "component/remote/remote_board.h"
#include "component/softboard/soft_board.h"
#include "mosquitto_broker.h"
#include "service/record_history.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace bina;
using Clock = std::chrono::steady_clock;

constexpr int kPorts = 8;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void row(const char* what, const std::vector<double>& ms)
{
    std::printf("| %s | %zu | %.4f | %.4f | %.4f |\n", what, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

std::vector<double> timed(int count, const std::function<void()>& operation)
{
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        operation();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

bool runLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// With a broker, the board publishes (and bina-board takes commands); without, it is the board a
// local window would have.
QString settingsText(const test::MosquittoBroker* broker, const QString& dir, const char* source)
{
    QString text = QStringLiteral("[board]\nports=%1\nid=sala\n[record]\ndatabase=%2/calls-%3.sqlite\n")
                       .arg(kPorts)
                       .arg(dir, QLatin1String(broker ? "remote" : "local"));
    if (broker)
        text += QStringLiteral("[mqtt]\nurl=%1\nusername=%2\npassword_file=%3\n")
                    .arg(QString::fromStdString(broker->url()), QString::fromStdString(broker->user()),
                         QString::fromStdString(broker->passwordFileFor(broker->user())));
    for (int p = 1; p <= kPorts; ++p)
        text += QStringLiteral("[port%1]\nsource=%2\nfsk=true\n").arg(p).arg(QLatin1String(source));
    return text;
}

QString writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    return path;
}

remote::RemoteSettings remoteSettings(const test::MosquittoBroker& broker)
{
    remote::RemoteSettings settings;
    settings.boardId = QStringLiteral("sala");
    settings.mqtt =
        test::brokerSettings(broker, broker.user(), QStringLiteral("bina-bench-janela"), QStringLiteral("bina/sala"));
    return settings;
}

void roundTrips(const test::MosquittoBroker& broker, const QString& dir, int count)
{
    const QString ini = writeFile(dir + QStringLiteral("/quiet.ini"), settingsText(&broker, dir, "none"));
    test::ChildProcess board;
    const std::string log = (dir + QStringLiteral("/bina-board.log")).toStdString();
    if (!board.start({BINA_BOARD, "--settings", ini.toStdString()}, log) ||
        !runLoopUntil([&] { return test::readFile(log).find("Comandos das janelas aceitos") != std::string::npos; },
                      20000)) {
        std::printf("bina-board did not start: %s\n", test::readFile(log).c_str());
        return;
    }
    remote::RemoteBoard remote(remoteSettings(broker));
    if (remote.PortCount() != kPorts) {
        std::printf("the remote board does not answer\n");
        return;
    }
    for (int i = 0; i < 200; ++i)  // warm up
        remote.PortCount();

    softboard::SoftBoard::Options options;
    options.settingsPath = writeFile(dir + QStringLiteral("/local.ini"), settingsText(nullptr, dir, "none"));
    softboard::SoftBoard local(options);
    local.StartRamalix();

    std::printf("| operation | n | median ms | p99 ms | max ms |\n|---|---|---|---|---|\n");
    row("PortCount, remote (query topic)", timed(count, [&] { remote.PortCount(); }));
    row("SetTwist, remote (command topic)", timed(count, [&] { remote.SetTwist(1, 10, 0); }));
    row("PortCount, software board in process", timed(count, [&] { local.PortCount(); }));
    row("SetTwist, software board in process", timed(count, [&] { local.SetTwist(1, 10, 0); }));
    local.EndRamalix();
    board.stop();
}

// bina-board's parts on a thread of their own: the software board (with its outbox, from [mqtt])
// and the command server.
struct BoardThread {
    QThread thread;
    QObject context;
    std::unique_ptr<softboard::SoftBoard> board;
    std::unique_ptr<service::CommandServer> server;
    std::mutex mutex;
    std::map<short, std::vector<Clock::time_point>> localAt;

    BoardThread(const QString& ini, const publish::MqttSettings& mqtt)
    {
        context.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &context,
            [&] {
                softboard::SoftBoard::Options options;
                options.settingsPath = ini;
                options.speed = 10;
                options.beforeAudio = [](softboard::SoftBoard& b) {
                    for (short p = 1; p <= kPorts; ++p) {
                        short port = p;
                        b.EnableFskDetection(port, 1, 0);
                        b.IdleStart(p);
                    }
                };
                board = std::make_unique<softboard::SoftBoard>(options);
                QObject::connect(board.get(), &Ramalix::OnCallerId, board.get(), [this](short port, const QString&) {
                    std::lock_guard lock(mutex);
                    localAt[port].push_back(Clock::now());
                });
                server =
                    std::make_unique<service::CommandServer>(*board, mqtt.topicPrefix, service::recordHistory(*board));
                QString error;
                server->start(mqtt, &error);
            },
            Qt::BlockingQueuedConnection);
    }
    void start()
    {
        QMetaObject::invokeMethod(
            &context, [this] { board->StartRamalix(); }, Qt::BlockingQueuedConnection);
    }
    ~BoardThread()
    {
        QMetaObject::invokeMethod(
            &context,
            [this] {
                server.reset();
                board.reset();
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

void callerIdDelay(const test::MosquittoBroker& broker, const QString& dir, int seconds)
{
    const QString ini = writeFile(dir + QStringLiteral("/sim.ini"), settingsText(&broker, dir, "sim"));
    publish::MqttSettings mqtt = remoteSettings(broker).mqtt;
    mqtt.clientId = QStringLiteral("bina-bench-placa");
    BoardThread host(ini, mqtt);
    remote::RemoteBoard remote(remoteSettings(broker));
    std::map<short, std::vector<Clock::time_point>> remoteAt;
    QObject::connect(&remote, &Ramalix::OnCallerId, &remote,
                     [&](short port, const QString&) { remoteAt[port].push_back(Clock::now()); });
    TextBuffer version{};
    if (!runLoopUntil([&] { return host.server->isConnected() && remote.GetVersion(version, 0) == 0; }, 20000)) {
        std::printf("the board's side did not come up\n");
        return;
    }
    host.start();
    for (short p = 1; p <= kPorts; ++p)
        remote.IdleStart(p);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    runLoopUntil([&] { return Clock::now() >= end; }, seconds * 1000 + 1000);
    runLoopUntil([] { return false; }, 500);  // the last ones on their way

    std::vector<double> delays;
    std::size_t local = 0;
    {
        std::lock_guard lock(host.mutex);
        for (const auto& [port, times] : host.localAt) {
            local += times.size();
            const std::vector<Clock::time_point>& there = remoteAt[port];
            // Monitoring here began a moment after the board's: match from the end.
            const std::size_t n = std::min(times.size(), there.size());
            for (std::size_t i = 0; i < n; ++i)
                delays.push_back(
                    std::chrono::duration<double, std::milli>(there[there.size() - n + i] - times[times.size() - n + i])
                        .count());
        }
    }
    std::printf("\ncaller IDs: %zu on the board's thread, %zu matched on the remote window's thread (%d ports, "
                "simulated lines at 10x, %d s)\n\n",
                local, delays.size(), kPorts, seconds);
    std::printf("| delay added by the remote window | n | median ms | p99 ms | max ms |\n|---|---|---|---|---|\n");
    row("OnCallerId remote minus local", delays);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int operations = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 40;
    test::MosquittoBroker::Options options;
    options.persistence = false;
    // Without it the broker's Nagle holds a reply behind its acknowledgement of the request until
    // the window's delayed ACK (about 40 ms); the example listener sets it as well.
    if (argc <= 3 || std::string(argv[3]) != "--nagle")
        options.extraConfig = "set_tcp_nodelay true\n";
    test::MosquittoBroker broker(options);
    if (!broker.problem().empty()) {
        std::printf("mosquitto did not start: %s\n", broker.problem().c_str());
        return 1;
    }
    QTemporaryDir dir;
    roundTrips(broker, dir.path(), operations);
    callerIdDelay(broker, dir.path(), seconds);
    return 0;
}
