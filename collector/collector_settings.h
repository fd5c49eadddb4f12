#pragma once

#include "publish/mqtt_settings.h"
#include "web/web_settings.h"

#include <QString>

namespace bina::collector {

// What bina-collector's settings file says: where the central database is, whose calls these
// are, and the broker it takes the boards' events from.
struct CollectorSettings {
    QString database;          // a libpq connection URI or keyword string, without a password
    QString databasePassword;  // read from [collector] database_password_file=; never logged
    QString organisation;      // every board's calls are kept under this name
    QString topicRoot;         // the boards' topics are <root>/<board>/...; default "bina"
    QString group;             // the shared subscription's group; default "bina-collector"
    // Where the organisation's contacts and rules go, retained, for every board; default
    // "<topic root>/central".
    QString centralTopic;
    // The most a page of them may take, below every board's [mqtt] max_packet=; default 256 KiB.
    qint64 centralPageBytes = 256 * 1024;
    publish::MqttSettings mqtt;
    web::WebSettings web;  // [web] as bina-board's: the call panel on the central database
};

struct CollectorSettingsResult {
    QString error;  // empty when usable; otherwise one Portuguese line naming the key
    CollectorSettings settings;
};

// Reads [collector], [mqtt] and [web] from the file at `path`; relative file names are taken from its
// folder. The values come from the user and are checked, never trusted.
CollectorSettingsResult readCollectorSettings(const QString& path);

}  // namespace bina::collector
