#pragma once

#include "component/softboard/audio_source.h"

#include <chrono>
#include <memory>

namespace bina::capture {
class LiveCapture;
}

namespace bina::softboard {

// A port's line from a capture device. Each block waits for the device; a device that stalls
// gives silence after kStall instead of holding the port's thread; a device that went away ends
// the line, and the port goes idle.
class CaptureSource final : public AudioSource {
public:
    static constexpr std::chrono::milliseconds kStall{250};

    explicit CaptureSource(std::shared_ptr<capture::LiveCapture> capture);
    std::size_t read(std::vector<std::int16_t>& block) override;
    bool live() const override { return true; }

private:
    std::shared_ptr<capture::LiveCapture> capture_;
};

}  // namespace bina::softboard
