#pragma once

#include "component/softboard/audio_source.h"
#include "component/softboard/board_settings.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace bina::capture {
class LiveCapture;
}

namespace bina::softboard {

// A port fed from a capture device, kept so the board can tell afterwards whether it went away.
struct OpenedCapture {
    int port = 0;
    QString device;
    std::shared_ptr<const capture::LiveCapture> capture;
};

struct OpenedSources {
    short code = 0;   // 0, or kSourceUnavailable with `message` naming the file or device and port
    QString message;
    std::vector<std::unique_ptr<AudioSource>> sources;  // one per port; null for a silent port
    std::vector<OpenedCapture> captures;
};

// Largest recording a port accepts, so a stray huge file cannot take the memory.
inline constexpr qint64 kMaxWavBytes = qint64{512} * 1024 * 1024;
// Longest a start waits for the sound server per capture port.
inline constexpr std::chrono::milliseconds kCaptureOpenTimeout{3000};

// Opens every port's source; a recording used by several ports is read once, a capture device
// is opened once per port.
OpenedSources openSources(const BoardConfig& config);

}  // namespace bina::softboard
