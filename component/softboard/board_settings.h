#pragma once

#include "component/softboard/block_settings.h"
#include "component/softboard/number_settings.h"
#include "component/softboard/record_settings.h"
#include "publish/mqtt_settings.h"
#include "publish/webhook_settings.h"
#include "settings/settings_keys.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace bina::settings {
class SettingsFile;
}

namespace bina::softboard {

// Where one port's audio comes from.
struct PortSourceConfig {
    enum class Kind { Sim, Wav, Capture, None };
    Kind kind = Kind::Sim;
    // Absolute, as the system spells the name (bytes, not necessarily UTF-8); relative paths in the
    // file are taken from the file's folder.
    QByteArray wavFile;
    QString device;     // capture: the sound server's source name, or "default"
    bool loop = false;  // wav: start again at the end
};

struct BoardConfig {
    std::vector<PortSourceConfig> ports;  // index 0 is port 1
    RecordConfig record;
    NumberingConfig numbering;   // [board] country= ddd=, [portN] ddd=
    BlockConfig block;           // [block], [portN] block=
    publish::MqttSettings mqtt;  // [mqtt]: publishing to a broker when configured
    std::vector<publish::WebhookSettings> webhooks;  // [webhook], [webhook.NAME]
};

inline constexpr int kDefaultPortCount = 4;
using settings::kMaxPortCount;
inline constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;

struct BoardSettingsResult {
    short code = 0;   // a return code; 0 when config is usable
    QString message;  // Portuguese, naming the key, for GetReturnMessage
    QString notice;   // when usable: what in the file was not understood, to go with the success text
    BoardConfig config;
};

// The board's saved settings file: $XDG_CONFIG_HOME/bina/softboard.ini.
QString defaultSettingsPath();

// Reads an INI file of the form
//   [board]  ports=N (1..kMaxPortCount, default 4)
//   [portN]  source=sim|wav:PATH|capture:DEVICE|none (default sim), loop=true|false (default false)
// the call record's keys (record_settings.h) and [mqtt] (publish/mqtt_settings.h).
// A missing file gives the defaults. The file comes from the user: a bad value, a file that is not
// text or is over kMaxSettingsFileBytes makes it unusable; unknown sections and keys, repeated
// keys and lines that are not INI are named in `notice` and otherwise ignored.
BoardSettingsResult readBoardSettings(const QString& path);
// The same from a file already read, so its reader and the board's agree on what it held.
BoardSettingsResult readBoardSettings(const settings::SettingsFile& file);

}  // namespace bina::softboard
