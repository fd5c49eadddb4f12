/*
 * Runs the collector as a command-line service: it reads the options and the settings file, starts
 * the collector and, if [web] is enabled, the call panel, then stays in Qt's event loop until
 * SIGTERM or SIGINT. A signal reaches the loop as a byte through a pipe, and the collector is
 * stopped from there. The exit code is 2 for bad arguments and 1 when the settings, the pipe, the
 * collector or the panel fail.
 */
#include "cli/cli_args.h"
#include "collector/collector.h"
#include "collector/collector_panel.h"
#include "collector/collector_settings.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <iostream>
#include <unistd.h>

using namespace bina;

namespace {

// Read end first, write end second. Global because a signal handler gets no argument through which
// to reach it.
int stopPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, which write() is and Qt's are not. The
// result is dropped because nothing could be done about a failure in here.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

const char* const kUsage =
    "Uso: bina-collector [--settings ARQUIVO]\n"
    "Recebe os eventos de chamada de várias placas (bina-board) pelo broker MQTT e os grava, cada um uma\n"
    "vez, num banco PostgreSQL central. Vários coletores podem dividir o trabalho (assinatura\n"
    "compartilhada); o que um perder é lido de novo do registro de cada placa.\n"
    "\n"
    "  --settings ARQUIVO   arquivo de configurações (padrão /etc/bina-collector/collector.ini)\n"
    "  --help               mostra esta ajuda\n"
    "\n"
    "Configurações:\n"
    "  [collector] database=                URI do PostgreSQL, sem senha (postgresql://usuario@servidor/bina;\n"
    "                                       TLS com ?sslmode=verify-full&sslrootcert=...)\n"
    "  [collector] database_password_file=  arquivo com a senha do banco, legível só pelo dono\n"
    "  [collector] organisation=            nome sob o qual as chamadas de todas as placas ficam (padrão bina)\n"
    "  [collector] topic_root=              raiz dos tópicos das placas, <raiz>/<placa>/... (padrão bina)\n"
    "  [collector] group=                   grupo da assinatura compartilhada (padrão bina-collector)\n"
    "  [mqtt]                               broker, login, TLS e client_id como no bina-board (MQTT 5)\n"
    "  [web] listen=                        o painel de chamadas sobre o banco central, como no bina-board:\n"
    "                                       todas as placas, usuários do banco (bina-history --database ...\n"
    "                                       users add)\n";

}  // namespace

int main(int argc, char** argv)
{
    std::string settingsPath = "/etc/bina-collector/collector.ini";
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::vector<cli::OptionSpec> specs = {
        {"--settings", true, [&](const std::string& value) {
             settingsPath = value;
             return std::string();
         }}};
    // Comes before QCoreApplication is built, so --help and a bad argument end the program without
    // Qt or a settings file.
    switch (cli::scanArgs(args, specs, nullptr, error)) {
    case cli::ParseStatus::Help:
        std::cout << kUsage;
        return 0;
    case cli::ParseStatus::Error:
        std::cerr << "bina-collector: " << error << "\nVeja 'bina-collector --help'.\n";
        return 2;
    case cli::ParseStatus::Run:
        break;
    }

    // Has to exist before the socket notifier and the collector with its timers, which depend on
    // Qt's event handling in this thread.
    QCoreApplication app(argc, argv);
    const collector::CollectorSettingsResult settings =
        collector::readCollectorSettings(QString::fromStdString(settingsPath));
    if (!settings.error.isEmpty()) {
        collector::Collector::say(QStringLiteral("bina-collector não iniciou: ") + settings.error);
        return 1;
    }
    // The pipe comes before the handlers: a signal arriving in between would otherwise write to
    // descriptor -1 and be lost.
    if (::pipe(stopPipe) != 0)
        return 1;
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    collector::Collector collector(settings.settings);
    // Runs in the event loop, not in the handler, so it is free to use Qt and the database. A
    // signal that arrives while the start below is still going on waits as a byte in the pipe
    // until exec() runs.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        collector.stop();
        collector::Collector::say(QStringLiteral("Coletor parado"));
        app.quit();
    });
    QString startError;
    if (!collector.start(&startError)) {
        collector::Collector::say(QStringLiteral("bina-collector não iniciou: ") + startError);
        return 1;
    }
    std::unique_ptr<collector::CollectorPanel> panel;
    // Once enabled, the panel is not optional: if it cannot start, the program ends although the
    // collector has already started.
    if (settings.settings.web.enabled()) {
        panel = collector::CollectorPanel::start(settings.settings, collector::Collector::say, &startError);
        if (!panel) {
            collector::Collector::say(QStringLiteral("bina-collector não iniciou o painel de chamadas ([web]): ") +
                                      startError);
            return 1;
        }
        const web::WebSettings& web = settings.settings.web;
        collector::Collector::say(QStringLiteral("Painel de chamadas em %1://%2:%3/, sobre o banco central")
                                      .arg(web.tls() ? QStringLiteral("https") : QStringLiteral("http"),
                                           web.address.contains(u':') ? u'[' + web.address + u']' : web.address)
                                      .arg(panel->port()));
    }
    const int code = app.exec();
    // Takes the panel down while the collector and the application object still exist.
    panel.reset();
    return code;
}
