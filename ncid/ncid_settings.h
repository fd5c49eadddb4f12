#pragma once

#include "ncid/client_jobs.h"
#include "ncid/server_lines.h"

#include <QHostAddress>
#include <QString>

class QSettings;

#include <optional>
#include <vector>

namespace bina::ncid {

inline constexpr quint16 kUsualPort = 3333;
inline constexpr int kDefaultLogLines = 100;
inline constexpr int kMaxLogLines = 10000;
inline constexpr int kDefaultBacklogHours = 24;
inline constexpr int kMaxBacklogHours = 24 * 366;
inline constexpr int kDefaultMaxClients = 1000;
inline constexpr int kDefaultMaxClientsPerAddress = 20;
inline constexpr int kMostClients = 100000;

struct ListenAddress {
    QHostAddress address;       // the loopback unless the file names one
    quint16 port = kUsualPort;  // 0: any free port
};

struct ServerAddress {
    QString host;  // name or address
    quint16 port = kUsualPort;
};

// The NCID part of softboard.ini:
//   [ncid]  listen=[ADDRESS:]PORT   the server, off when absent (ADDRESS: an IPv4 address or an
//                                   IPv6 one in brackets; none: 127.0.0.1)
//           send_log=true|false     the call log to each client at connect (default false)
//           jobs=none|read|write    client jobs (feature set 3): read answers REQ: INFO only (default)
//           jobs_from=A,B/N,...     addresses or CIDR ranges changes may come from (default
//                                   127.0.0.1,::1)
//           gateways_from=A,B/N,... where other NCID gateways may send calls from (default
//                                   127.0.0.1,::1)
//           max_clients=N           clients at once (1..kMostClients, default 1000)
//           max_clients_per_address=N  from one address (default 20)
//           log_lines=N             at most N calls of it (1..kMaxLogLines, default 100)
//           gateway=HOST[:PORT]     an NCID server to feed as a gateway (port default 3333)
//           gateway_backlog_hours=N a gateway's first start sends the calls of the last N hours
//                                   (0..kMaxBacklogHours, default 24)
//   [portN] label=TEXT              the port's LINE in NCID lines (default P<N>)
// jobs=read, changes from the loopback only.
JobAccess defaultJobAccess();

struct NcidSettings {
    std::optional<ListenAddress> listen;
    bool sendLog = false;
    int maxClients = kDefaultMaxClients;
    int maxClientsPerAddress = kDefaultMaxClientsPerAddress;
    JobAccess jobs = defaultJobAccess();
    AddressRanges gatewaysFrom = *parseAddressRanges(QStringLiteral("127.0.0.1,::1"));
    int logLines = kDefaultLogLines;
    std::optional<ServerAddress> gateway;
    int gatewayBacklogHours = kDefaultBacklogHours;
    std::vector<QString> labels;  // index 0 is port 1, already fit for a field
    ServerOptions announced;      // not of [ncid]: the board's blocking and country, set by its reader

    bool enabled() const { return listen.has_value() || gateway.has_value(); }
    QString label(int port) const;
};

struct NcidSettingsResult {
    QString error;  // Portuguese, naming the key; empty when the settings are usable
    NcidSettings settings;
};

// A missing file gives the defaults (nothing on).
NcidSettingsResult readNcidSettings(const QString& path, int portCount);
// The same from settings already read.
NcidSettingsResult readNcidSettings(const QSettings& settings, int portCount);

// "ADDRESS:PORT" texts as the file holds them (exposed for the tests and the fuzzer).
std::optional<ListenAddress> parseListenAddress(const QString& text);
std::optional<ServerAddress> parseServerAddress(const QString& text);

}  // namespace bina::ncid
