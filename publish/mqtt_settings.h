#pragma once

#include <QString>

class QSettings;

namespace bina::publish {

// Where a broker is: mqtt://HOST[:PORT][/PATH] or mqtts://HOST[:PORT][/PATH].
struct BrokerAddress {
    QString host;
    int port = 1883;  // 1883 for mqtt://, 8883 for mqtts:// unless given
    bool tls = false;
    QString path;  // what follows the port, without the leading '/'; empty if none
};

// Parses a broker URL; on failure returns false with `error` in Portuguese.
bool parseBrokerUrl(const QString& url, BrokerAddress* address, QString* error);

inline constexpr qint64 kDefaultMaxPacketBytes = 1024 * 1024;
inline constexpr qint64 kLeastMaxPacketBytes = 1024;
inline constexpr qint64 kMostMaxPacketBytes = 268435455;  // the largest packet MQTT can express

// Login and transport for one broker connection, from [mqtt] (the remote board uses the same keys).
struct MqttSettings {
    bool configured = false;  // [mqtt] url= is set
    BrokerAddress broker;
    QString clientId;                   // default "bina-<board id>"
    QString topicPrefix;                // default "bina/<board id>"
    QString username;                   // empty: no login
    QString passwordFile;               // absolute; the password itself is read at connect time, never kept here
    QString caFile, certFile, keyFile;  // absolute; empty when not set
    int protocol = 5;                   // 4 for "3.1.1", 5 for "5"
    // [mqtt] max_packet=: a message larger than this is dropped unread.
    qint64 maxPacketBytes = kDefaultMaxPacketBytes;
};

// The board's id from [board] id=: what its topics and records are named after.
QString defaultBoardId();  // the host name, or "bina" when it has none usable in a topic

struct MqttSettingsResult {
    QString error;  // empty when usable; otherwise one Portuguese line naming the key
    QString boardId;
    MqttSettings mqtt;
    // bina-board's second connection, for the windows' commands ([mqtt] commands_username=,
    // commands_password_file=; default the same login): a broker that binds each login to one
    // client id needs a login of its own for it.
    QString commandsUsername, commandsPasswordFile;
    // [mqtt] central_topic=: where the collector keeps the organisation's contacts and rules
    // ("bina/central"); empty, the default: the board takes none. Off unless asked for, since
    // whoever may write there blocks the board's callers: the broker's ACL must let only the
    // collector's login write it.
    QString centralTopic;
};

// Reads [board] id= and [mqtt] from `settings`; relative file names are taken from `baseDir`
// (the settings file's folder). The values come from the user and are checked, never trusted.
MqttSettingsResult readMqttSettings(const QSettings& settings, const QString& baseDir);

// The [mqtt] keys past the broker's address (client_id, topic_prefix, login, TLS files, protocol)
// into `mqtt`, whose broker is already set (the remote board takes it from [board] remote=).
// Empty, or one Portuguese line naming the key.
QString readMqttLogin(const QSettings& settings, const QString& baseDir, MqttSettings* mqtt);

// The password in an [mqtt] password file (password_file=, commands_password_file=), as
// readPasswordFile reads it, naming the file "o arquivo de senha do MQTT" in `error` and `warning`.
bool readMqttPassword(const QString& file, QString* password, QString* error, QString* warning = nullptr);

// Whether `level` may be one level of a topic name (no '/', '+', '#', control characters).
bool isTopicLevel(const QString& level);

}  // namespace bina::publish
