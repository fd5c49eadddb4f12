#pragma once

#include <QString>

#include <cstdint>

class QDir;
class QSettings;

namespace bina::softboard {

// Who the board is in the call record and where the record is kept.
struct RecordConfig {
    QString boardId;                     // [board] id=, default the host name
    QString databasePath;                // empty: no record ([record] database=none)
    int keepDays = 365;                  // 0: no age limit
    std::int64_t keepCalls = 1'000'000;  // 0: no count limit
};

inline constexpr int kMaxKeepDays = 36'500;
inline constexpr std::int64_t kMaxKeepCalls = 1'000'000'000;

// $XDG_DATA_HOME/bina/calls.sqlite.
QString defaultRecordPath();
RecordConfig defaultRecordConfig();

// Reads [board] id= and [record] database=PATH|none, keep_days=N, keep_calls=N from the board's
// settings (a relative path is taken from the settings file's folder). Empty when all is well,
// otherwise the Portuguese text naming the key and the value.
QString readRecordSettings(const QSettings& settings, const QDir& base, RecordConfig& config);

}  // namespace bina::softboard
