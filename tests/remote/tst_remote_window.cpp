#include "example_roles.h"
#include "window_fixture.h"

#include "broker_settings.h"
#include "component/board_factory.h"
#include "component/remote/remote_board.h"
#include "component/remote/remote_codes.h"
#include "publish/mqtt_client.h"
#include "record/call_record.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <signal.h>

#include <atomic>
#include <future>

using bina::softboard::testing::BoardFolder;
using bina::softboard::testing::kStamp;
using bina::softboard::testing::line;
using bina::softboard::testing::waitFor;
using bina::softboard::testing::Window;
using bina::test::ChildProcess;
using bina::test::MosquittoBroker;
namespace roles = bina::remote::testing;

namespace {

// Simulated lines at ten times real time: on port 2 a call every 2 s, its rings 0.4 s apart.
constexpr const char* kSpeed = "10";

QString plain(const QString& text)
{
    return QStringLiteral("<%1> - %2").arg(kStamp, text);
}

// A real bina-board on the private broker, logged in as the example ACL's board; two ports, the
// second a simulated line, and a call record of its own.
class BinaBoard {
public:
    BinaBoard(const MosquittoBroker& broker, const BoardFolder& folder) : folder_(folder)
    {
        QFile ini(folder.path(QStringLiteral("board.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[board]\nports=2\nid=sala\n[port1]\nsource=none\n[port2]\nsource=sim\n"
                                 "[record]\ndatabase=%1\n"
                                 "[mqtt]\nurl=%2\nusername=%3\npassword_file=%4\n")
                      .arg(recordPath(), QString::fromStdString(broker.url()), QLatin1String(roles::kBoardUser),
                           QString::fromStdString(broker.passwordFileFor(roles::kBoardUser)))
                      .toUtf8());
    }

    // Until its commands are taken. Each run logs to a file of its own.
    bool start()
    {
        ++runs_;
        return process_.start({BINA_BOARD, "--settings", folder_.path(QStringLiteral("board.ini")).toStdString(),
                               "--speed", kSpeed},
                              logPath().toStdString()) &&
               waitFor(
                   [&] { return log().contains(QStringLiteral("Comandos das janelas aceitos em bina/sala/command")); },
                   20000);
    }
    // More settings for its next start.
    void addSettings(const QByteArray& ini)
    {
        QFile file(folder_.path(QStringLiteral("board.ini")));
        file.open(QIODevice::Append);
        file.write(ini);
    }
    QString log() const { return QString::fromStdString(bina::test::readFile(logPath().toStdString())); }
    QString recordPath() const { return folder_.path(QStringLiteral("calls.sqlite")); }
    void signal(int number) { process_.signal(number); }
    void stop() { process_.stop(); }
    void kill()
    {
        process_.signal(SIGKILL);
        process_.wait(std::chrono::seconds(10));
    }

private:
    QString logPath() const { return folder_.path(QStringLiteral("bina-board-%1.log").arg(runs_)); }

    const BoardFolder& folder_;
    ChildProcess process_;
    int runs_ = 0;
};

// A window's own settings file, <name>/bina/softboard.ini (<name> being its XDG_CONFIG_HOME): the
// remote board and its login.
QString windowSettings(const BoardFolder& folder, const MosquittoBroker& broker, const char* user, const QString& name)
{
    QDir(folder.root()).mkpath(name + QStringLiteral("/bina"));
    const QString path = folder.path(name + QStringLiteral("/bina/softboard.ini"));
    QFile ini(path);
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[board]\nremote=mqtt://127.0.0.1:%1/sala\n[mqtt]\nusername=%2\npassword_file=%3\n")
                  .arg(broker.port())
                  .arg(QLatin1String(user), QString::fromStdString(broker.passwordFileFor(user)))
                  .toUtf8());
    return path;
}

std::unique_ptr<Ramalix> remoteBoard(const QString& settingsPath)
{
    return std::make_unique<bina::remote::RemoteBoard>(*bina::remote::readRemoteSettings(settingsPath));
}

// The port's rings and caller IDs as the window logged them: "R", or "C <number>".
QStringList portEvents(const Window& window, short port)
{
    QStringList events;
    const QString ring = line(port, QStringLiteral("Ring"));
    const QString callerId = line(port, QStringLiteral("Número Identificado: "));
    for (const QString& l : window.lines()) {
        if (l == ring)
            events << QStringLiteral("R");
        else if (l.startsWith(callerId))
            events << QStringLiteral("C ") + l.mid(callerId.size()).section(QStringLiteral(" - Nome:"), 0, 0);
    }
    return events;
}

// The same from the board's record, oldest first.
QStringList recordedEvents(const QString& path, int port)
{
    QString error;
    const std::unique_ptr<bina::record::CallRecord> record = bina::record::CallRecord::open(path, &error);
    QStringList events;
    if (!record)
        return {QStringLiteral("registro: ") + error};
    for (const bina::record::EventRow& row : record->eventsAfter(0, 0)) {
        if (row.port != port)
            continue;
        if (row.type == bina::record::EventType::Ring)
            events << QStringLiteral("R");
        else if (row.type == bina::record::EventType::CallerId)
            events << QStringLiteral("C ") + bina::record::shownNumber(row.number, row.reason);
    }
    return events;
}

int ringsOn(const Window& window, short port)
{
    return window.count(line(port, QStringLiteral("Ring")));
}

// Waits `ms` of real time, running the window's events: long enough for a line to ring again.
void keepRunning(int ms)
{
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

}  // namespace

class RemoteWindow : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        broker_ = std::make_unique<MosquittoBroker>(roles::exampleRoles());
        QVERIFY2(broker_->problem().empty(), broker_->problem().c_str());
        folder_ = std::make_unique<BoardFolder>();
        board_ = std::make_unique<BinaBoard>(*broker_, *folder_);
        QVERIFY2(board_->start(), qPrintable(board_->log()));
    }
    void cleanup()
    {
        board_.reset();
        folder_.reset();
        broker_.reset();
    }

    // The window from the factory, on the board of another machine, as a person who commands it.
    void commanderStartsAppliesSeesCallsAndAnswers()
    {
        windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("janela"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_->path(QStringLiteral("janela"))));
        Window window(createBoard());
        QVERIFY2(window.lines().value(0).startsWith(plain(QStringLiteral("Versão DLL -> bina SoftBoard"))),
                 qPrintable(window.logText()));
        QVERIFY(window.lines().value(1).startsWith(plain(QStringLiteral("Versão OCX -> bina RemoteBoard"))));

        // bina-board started the board: a start is the second start.
        window.click("cmdInicia");
        QVERIFY2(window.lines().contains(plain(QStringLiteral("StartRamalix - Placa já inicializada"))),
                 qPrintable(window.logText()));
        window.click("cmdFinaliza");
        QVERIFY(window.lines().contains(plain(QStringLiteral("Placa finalizada com sucesso"))));
        // Port 2's simulated calls are Bell 202: the box is what makes them identified.
        window.click("ckHabilitaFSK");
        window.click("cmdInicia");
        QVERIFY2(window.lines().contains(plain(QStringLiteral("StartRamalix - Operação realizada com sucesso"))),
                 qPrintable(window.logText()));
        QCOMPARE(window.form().findChild<QLabel*>(QStringLiteral("lblNumPortas"))->text(), QStringLiteral("2"));

        window.type("txtPorta", QStringLiteral("2"));
        window.click("cmdAplica");
        QVERIFY(window.lines().contains(line(2, QStringLiteral("Propriedades setadas com sucesso -IdleSettings 0"))));
        QVERIFY(window.lines().contains(line(2, QStringLiteral("Monitoração iniciada com sucesso"))));
        QVERIFY2(waitFor([&] {
                     return window.countContaining(QStringLiteral("(Porta 2) - Número Identificado: ")) >= 1 &&
                            ringsOn(window, 2) >= 1;
                 }),
                 qPrintable(window.logText()));

        // Answered, the line stops ringing and takes no call until it is hung up.
        window.click("cmdAtende");
        keepRunning(1000);  // a ring already on its way may still arrive
        const int rings = ringsOn(window, 2);
        keepRunning(3000);  // 30 s of line time: more than a call's interval
        QCOMPARE(ringsOn(window, 2), rings);
        window.click("cmdDesligar");
        QVERIFY(waitFor([&] { return ringsOn(window, 2) > rings; }));
    }

    // Two windows on one board share it; a watcher sees everything and commands nothing.
    void windowsShareTheBoardAndAWatcherOnlyWatches()
    {
        Window first(remoteBoard(windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("a"))));
        Window second(remoteBoard(windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("b"))));
        Window watcher(remoteBoard(windowSettings(*folder_, *broker_, roles::kWatcher, QStringLiteral("c"))));
        for (Window* window : {&first, &second, &watcher}) {
            window->type("txtPorta", QStringLiteral("2"));
            window->click("cmdInicia");
            QCOMPARE(window->form().findChild<QLabel*>(QStringLiteral("lblNumPortas"))->text(), QStringLiteral("2"));
        }
        QVERIFY(second.lines().contains(plain(QStringLiteral("StartRamalix - Placa já inicializada"))));
        QVERIFY2(watcher.lines().contains(plain(QStringLiteral("StartRamalix - Sem permissão para comandar a placa"))),
                 qPrintable(watcher.logText()));
        QVERIFY(watcher.lines().contains(line(2, QStringLiteral("Erro na Inicialização. Código : 21"))));
        QVERIFY(watcher.lines().contains(line(2, QStringLiteral("Erro ao setar propriedades -IdleSettings"))));
        QVERIFY(watcher.lines().contains(line(2, QStringLiteral("Monitoração iniciada com sucesso"))));

        // The same calls reach all three.
        QVERIFY(waitFor([&] { return portEvents(first, 2).size() >= 4 && portEvents(watcher, 2).size() >= 4; }));
        const QStringList seen = portEvents(first, 2);
        QVERIFY2(waitFor([&] {
                     return portEvents(second, 2).mid(0, 4) == seen.mid(0, 4) &&
                            portEvents(watcher, 2).mid(0, 4) == seen.mid(0, 4);
                 }),
                 qPrintable(portEvents(first, 2).join(u',') + u'\n' + portEvents(second, 2).join(u',') + u'\n' +
                            portEvents(watcher, 2).join(u',')));

        // The watcher's Atende is refused; the second window's answers the line for everyone.
        watcher.click("cmdAtende");
        keepRunning(1000);
        const int beforeAnswer = ringsOn(first, 2);
        QVERIFY(waitFor([&] { return ringsOn(first, 2) > beforeAnswer; }));
        second.click("cmdAtende");
        keepRunning(1000);
        const int rings = ringsOn(first, 2);
        keepRunning(3000);
        QCOMPARE(ringsOn(first, 2), rings);
        QCOMPARE(ringsOn(watcher, 2), ringsOn(first, 2));

        // Ended by one, the board answers the other's next command as an ended board.
        first.click("cmdFinaliza");
        QVERIFY(first.lines().contains(plain(QStringLiteral("Placa finalizada com sucesso"))));
        second.click("cmdAplica");
        QVERIFY2(second.lines().contains(line(2, QStringLiteral("Erro ao iniciar a monitoração - ret=1"))),
                 qPrintable(second.logText()));
    }

    // A board that stops answering costs one wait; a killed one none; the window goes on.
    void boardFrozenOrKilledLeavesTheWindowWorking()
    {
        Window window(remoteBoard(windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("a"))));
        board_->signal(SIGSTOP);
        window.click("cmdInicia");
        QVERIFY2(window.lines().contains(plain(QStringLiteral("StartRamalix - A placa remota não respondeu em 2 s"))),
                 qPrintable(window.logText()));
        QVERIFY(window.lines().contains(line(1, QStringLiteral("Erro na Inicialização. Código : 20"))));
        board_->signal(SIGCONT);
        window.click("cmdLimpaLog");
        QVERIFY(waitFor([&] {
            window.click("cmdAplica");
            return window.lines().contains(line(1, QStringLiteral("Monitoração iniciada com sucesso")));
        }));

        board_->kill();
        window.click("cmdLimpaLog");
        window.click("cmdInicia");
        // Said by the broker at once (no one takes the request), or, when the broker has not yet
        // seen the board go, after the wait.
        QVERIFY2(
            window.lines().value(0).startsWith(plain(QStringLiteral("StartRamalix - A placa remota não respondeu"))),
            qPrintable(window.logText()));
        window.click("cmdExibe");
        QVERIFY(window.lines().last().startsWith(line(1, QStringLiteral("NÚMERO: "))));

        QVERIFY2(board_->start(), qPrintable(board_->log()));
        window.click("cmdInicia");
        QVERIFY2(window.lines().contains(plain(QStringLiteral("StartRamalix - Placa já inicializada"))),
                 qPrintable(window.logText()));
    }

    // Events while the broker was away come from the record once it is back: none lost, none twice.
    void brokerRestartedLosesNoEvent()
    {
        Window window(remoteBoard(windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("a"))));
        window.type("txtPorta", QStringLiteral("2"));
        window.click("cmdAplica");
        QVERIFY(waitFor([&] { return portEvents(window, 2).size() >= 2; }));
        broker_->kill();
        keepRunning(2500);  // calls go on at the board, recorded, while no one can hear them
        QVERIFY(broker_->start());
        QVERIFY(waitFor([&] { return portEvents(window, 2).size() >= 10; }));
        board_->stop();
        const QStringList recorded = recordedEvents(board_->recordPath(), 2);
        // Every event after the first the window took is there, once, in the record's order.
        QVERIFY2(waitFor([&] {
                     const QStringList seen = portEvents(window, 2);
                     return recorded.size() >= seen.size() && recorded.mid(recorded.size() - seen.size()) == seen;
                 }),
                 qPrintable(QStringLiteral("registro: %1\njanela:   %2")
                                .arg(recorded.join(u','), portEvents(window, 2).join(u','))));
    }

    // A request the broker keeps (retained) is neither run nor answered at the board's start: the
    // line it would have taken off the hook goes on ringing.
    void retainedRequestIsNotRun()
    {
        board_->stop();
        const QString replies = QStringLiteral("bina/sala/reply/janela-retida");
        std::atomic<int> answers{0};
        std::atomic<int> rings{0};
        bina::publish::MqttConnectOptions login;
        login.settings = bina::test::brokerSettings(*broker_, roles::kCommander, QStringLiteral("janela-retida"));
        bina::publish::MqttClient sender(login);
        sender.onMessage([&](const bina::publish::MqttMessage& message) {
            if (message.topic == replies)
                ++answers;
            else if (message.payload.contains("\"type\":\"ring\""))
                ++rings;
        });
        sender.subscribe(replies);
        sender.subscribe(QStringLiteral("bina/sala/port/2/event"));
        QString error;
        QVERIFY2(sender.start(&error), qPrintable(error));
        QVERIFY(waitFor([&] { return sender.isConnected(); }));
        bina::publish::MqttMessage pickUp{
            QStringLiteral("bina/sala/command"), R"({"v":1,"op":"PickUp","port":2,"timeoutMs":100})", 1, true, {}};
        pickUp.properties.responseTopic = replies;
        pickUp.properties.correlationData = "retido";
        std::promise<bool> kept;
        sender.publish(pickUp, [&](bool ok, const QString&) { kept.set_value(ok); });
        QVERIFY(kept.get_future().get());

        QVERIFY2(board_->start(), qPrintable(board_->log()));
        QVERIFY2(waitFor([&] { return rings >= 2; }), qPrintable(board_->log()));
        QCOMPARE(answers.load(), 0);
        QVERIFY2(waitFor([&] {
                     return board_->log().contains(QStringLiteral("Pedido retido ignorado em bina/sala/command"));
                 }),
                 qPrintable(board_->log()));
        QCOMPARE(board_->log().count(QStringLiteral("Pedido retido ignorado")), 1);
    }

    // A command the window gave up on is not run later: bina-board, stopped while it was sent,
    // drops it once it runs again (judged in its own clock), and the line goes on ringing.
    void commandGivenUpOnIsNotRunLater()
    {
        bina::remote::RemoteBoard remote(*bina::remote::readRemoteSettings(
            windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("a"))));
        int rings = 0;
        QObject::connect(&remote, &Ramalix::OnRing, [&](short port) { rings += port == 2; });
        QCOMPARE(remote.IdleStart(2), short(0));

        board_->signal(SIGSTOP);
        QCOMPARE(remote.PickUp(2, 100), bina::remote::code::kNoAnswer);  // Atende
        board_->signal(SIGCONT);
        const int before = rings;
        QVERIFY2(waitFor([&] { return rings >= before + 2; }), qPrintable(board_->log()));
        QVERIFY2(board_->log().contains(QStringLiteral("Pedido vencido não executado: PickUp de bina-janela-")),
                 qPrintable(board_->log()));
    }

    // A watch-only login flooding the query topic delays no command: a SetTwist sent after the
    // flood is answered before the flood is, and the flooder gets only its share of answers.
    void commandIsAnsweredBeforeAQueryFlood()
    {
        constexpr int kFlood = 400;
        const QString replies = QStringLiteral("bina/sala/reply/monitor-inundando");
        std::atomic<int> answered{0};
        std::atomic<int> taken{0};
        bina::publish::MqttConnectOptions login;
        login.settings = bina::test::brokerSettings(*broker_, roles::kWatcher, QStringLiteral("monitor-inundando"));
        bina::publish::MqttClient flooder(login);
        flooder.onMessage([&](const bina::publish::MqttMessage&) { ++answered; });
        flooder.subscribe(replies);
        QString error;
        QVERIFY2(flooder.start(&error), qPrintable(error));
        QVERIFY(waitFor([&] { return flooder.isConnected(); }));
        bina::remote::RemoteBoard commander(*bina::remote::readRemoteSettings(
            windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("a"))));
        QCOMPARE(commander.PortCount(), short(2));

        for (int i = 0; i < kFlood; ++i) {
            bina::publish::MqttMessage query{
                QStringLiteral("bina/sala/query"), R"({"v":1,"op":"EventsAfter","after":0,"limit":500})", 1, false, {}};
            query.properties.responseTopic = replies;
            query.properties.correlationData = QByteArray::number(i);
            flooder.publish(query, [&](bool ok, const QString&) { taken += ok; });
        }
        QVERIFY(waitFor([&] { return taken == kFlood; }));  // all at the broker, ahead of the command
        QCOMPARE(commander.SetTwist(2, 10, 0), short(0));
        const int answeredFirst = answered;
        QVERIFY2(answeredFirst < kFlood / 2, qPrintable(QString::number(answeredFirst)));
        QVERIFY2(waitFor([&] {
                     return board_->log().contains(
                         QStringLiteral("Consultas demais de monitor-inundando: as que passam de 10 por segundo"));
                 }),
                 qPrintable(board_->log()));
    }

    // A window on a shared board that closes leaves it running for the others: after the close
    // of a window whose Inicia found the board started, the board still identifies calls.
    void closingARemoteWindowLeavesTheBoardRunning()
    {
        board_->stop();
        board_->addSettings("[port2]\nfsk=true\n");  // its simulated line sends Bell 202
        QVERIFY2(board_->start(), qPrintable(board_->log()));
        {
            Window window(remoteBoard(windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("a"))));
            window.click("cmdInicia");
            QVERIFY2(window.lines().contains(plain(QStringLiteral("StartRamalix - Placa já inicializada"))),
                     qPrintable(window.logText()));
        }
        const QString identified = QStringLiteral("(Porta 2) - Número Identificado: ");
        const int before = int(board_->log().count(identified));
        QVERIFY2(waitFor([&] { return board_->log().count(identified) > before; }),
                 qPrintable(board_->log().right(1500)));
        QVERIFY(!board_->log().contains(QStringLiteral("EndRamalix pedido por")));
    }

    // Nothing a window elsewhere does to a port goes unsaid: the board's log names the window
    // (its client id), the port, the old and the new value; an Inicia that found the board
    // started changes the ports only through the steps it logs.
    void remoteChangesAreLoggedWithWhoMadeThem()
    {
        board_->stop();
        board_->addSettings("[port1]\nthreshold=-40\nsignalling=mfp\n");
        QVERIFY2(board_->start(), qPrintable(board_->log()));
        QFile windowIni(windowSettings(*folder_, *broker_, roles::kCommander, QStringLiteral("a")));
        QVERIFY(windowIni.open(QIODevice::Append));
        windowIni.write("client_id=janela-recepcao\n");
        windowIni.close();

        Window window(remoteBoard(windowIni.fileName()));
        window.click("cmdInicia");
        QVERIFY2(window.lines().contains(plain(QStringLiteral("StartRamalix - Placa já inicializada"))),
                 qPrintable(window.logText()));
        for (const QString& said : {QStringLiteral("(Porta 1) - Limiar mudado por janela-recepcao: -40 -> -30"),
                                    QStringLiteral("(Porta 1) - Twist mudado por janela-recepcao: 10/0 -> 10/0"),
                                    QStringLiteral("(Porta 1) - Sinalização mudada por janela-recepcao: MFP -> DTMF"),
                                    QStringLiteral("StartRamalix pedido por janela-recepcao - Placa já inicializada")})
            QVERIFY2(waitFor([&] { return board_->log().contains(said); }), qPrintable(said + u'\n' + board_->log()));
    }

private:
    std::unique_ptr<MosquittoBroker> broker_;
    std::unique_ptr<BoardFolder> folder_;
    std::unique_ptr<BinaBoard> board_;
};

QTEST_MAIN(RemoteWindow)
#include "tst_remote_window.moc"
