#include "service/board_service.h"
#include "service/service_options.h"
#include "service/signal_relay.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>

using namespace bina::service;

int main(int argc, char** argv)
{
    SignalRelay::catchSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    ServiceOptions options;
    std::string argError;
    switch (parseServiceArgs(args, &options, &argError)) {
    case ServiceArgs::Help:
        std::cout << serviceUsage();
        return 0;
    case ServiceArgs::Error:
        std::cerr << "bina-board: " << argError << "\nVeja 'bina-board --help'.\n";
        return 2;
    case ServiceArgs::Run:
        break;
    }

    QCoreApplication app(argc, argv);
    SignalRelay relay;
    BoardService service({options.settingsPath, options.speed, options.settingsNamed});
    QObject::connect(&relay, &SignalRelay::reloadRequested, &service, &BoardService::reload);
    QObject::connect(&relay, &SignalRelay::stopRequested, &app, [&](int) {
        service.stop();
        app.quit();
    });
    QString error;
    if (!service.start(&error)) {
        BoardService::say(0, QStringLiteral("bina-board não iniciou: ") + error);
        return 1;
    }
    return app.exec();
}
