#pragma once

#include "component/softboard/audio_source.h"
#include "component/softboard/board_settings.h"

#include <QString>

#include <memory>
#include <vector>

namespace bina::softboard {

struct OpenedSources {
    short code = 0;   // 0, or kSourceUnavailable with `message` naming the file and port
    QString message;
    std::vector<std::unique_ptr<AudioSource>> sources;  // one per port; null for a silent port
};

// Largest recording a port accepts, so a stray huge file cannot take the memory.
inline constexpr qint64 kMaxWavBytes = qint64{512} * 1024 * 1024;

// Opens every port's source; a recording used by several ports is read once.
OpenedSources openSources(const BoardConfig& config);

}  // namespace bina::softboard
