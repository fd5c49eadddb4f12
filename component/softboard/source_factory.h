#pragma once

#include "component/softboard/audio_source.h"
#include "component/softboard/board_settings.h"

#include <QString>

#include <chrono>
#include <cstdint>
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
    short code = 0;  // 0, or kSourceUnavailable with `message` naming the file or device and port
    QString message;
    std::vector<std::unique_ptr<AudioSource>> sources;  // one per port; null for a silent port
    std::vector<OpenedCapture> captures;
};

// Recordings up to this long (in 8 kHz samples, from the header) are decoded once and shared by
// the ports that play them; longer ones, and those whose length is not known, are streamed by
// each port, so no file's length weighs on memory.
inline constexpr std::int64_t kSharedSamples = std::int64_t{300} * 8000;
// Longest a start waits for the sound server per capture port.
inline constexpr std::chrono::milliseconds kCaptureOpenTimeout{3000};

// Opens every port's source without decoding any audio (that is for the ports' workers): a
// recording is opened and its header checked, a capture device is opened once per port.
OpenedSources openSources(const BoardConfig& config);

}  // namespace bina::softboard
