#pragma once

#include "ncid/ncid_settings.h"
#include "publish/mqtt_settings.h"
#include "record/subscription.h"
#include "service/command_server.h"
#include "web/web_settings.h"
#include "service/port_detection.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace bina::ncid {
class RecordFeed;
}

namespace bina::softboard {
class SoftBoard;
}
namespace bina::settings {
class SettingsFile;
}
namespace bina::web {
class WebService;
}

namespace bina::service {

class CentralFeed;

// The software board without a window: started from the settings file, every port set as its
// section says and monitored, each event written to standard error as a log line.
//
// A reload (SIGHUP) reads the file again. When only ports' detection keys changed, just those
// ports are set again (monitoring stopped and started); the others keep running and lose
// nothing. Any other change (port count, a source, the record, MQTT) restarts the board. A file
// that has become wrong is reported and the board keeps the settings it runs with.
class BoardService final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString settingsPath;
        double speed = 1.0;  // times real time for simulated lines and recordings
        // A file named on the command line: its absence is an error, not the built-in defaults
        // (which would start simulated lines and record their made-up calls).
        bool settingsRequired = false;
    };

    explicit BoardService(Options options, QObject* parent = nullptr);
    ~BoardService() override;

    // Starts the board; false with one Portuguese line in `error` when it cannot run.
    bool start(QString* error);
    void reload();
    // Ends the board: the record is flushed and the broker told "offline".
    void stop();

    // A line on standard error in the log's format (any thread).
    static void say(short port, const QString& text);

private:
    struct Snapshot {
        std::shared_ptr<const settings::SettingsFile> file;  // what the rest was read from
        QMap<QString, QString> boardKeys;                    // every key but the ports' detection keys
        std::vector<PortDetection> ports;
        ncid::NcidSettings ncid;
        publish::MqttSettingsResult mqtt;  // [mqtt] as the board read it, with the commands' login
        web::WebSettings web;
        QString boardId;  // [board] id=
    };
    // The file as it stands; false with `error` when it is wrong.
    bool readSnapshot(Snapshot* snapshot, QString* error) const;
    bool startBoard(QString* error);
    // The NCID server and gateway of [ncid], fed by the board's record; false with `error`.
    bool startNcid(QString* error);
    // The call panel of [web] over the board's record; false with `error`.
    bool startWeb(QString* error);
    void applyPort(short port, const PortDetection& detection);
    // With [mqtt] url=: windows elsewhere command and watch the board through the broker.
    void startCommands();
    // A window elsewhere ran a command: one line naming it, the port, and the old and new value.
    void remoteCommand(const CommandServer::Ran& ran);
    void onRing(short port);
    void onCallerId(short port, const QString& number);

    Options options_;
    std::unique_ptr<softboard::SoftBoard> board_;
    std::unique_ptr<ncid::RecordFeed> ncid_;   // after board_: ends before the board's record
    std::unique_ptr<CentralFeed> central_;     // before commands_, which hands it messages
    std::unique_ptr<CommandServer> commands_;  // after board_: goes first
    std::unique_ptr<web::WebService> web_;     // after board_: ends before the board's record
    record::Subscription webFeed_;             // after web_: stops feeding it first
    Snapshot running_;
    // What each port runs with now: the file's values, then what windows elsewhere set.
    std::vector<PortDetection> inForce_;
};

}  // namespace bina::service
