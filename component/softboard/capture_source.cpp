#include "component/softboard/capture_source.h"

#include "capture/live_capture.h"

#include <algorithm>

namespace bina::softboard {

CaptureSource::CaptureSource(std::shared_ptr<capture::LiveCapture> capture) : capture_(std::move(capture)) {}

std::size_t CaptureSource::read(std::vector<std::int16_t>& block)
{
    const std::size_t got = capture_->read(block.data(), block.size(), kStall);
    if (got == block.size() || capture_->lost())
        return got;
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), std::int16_t{0});
    return block.size();
}

}  // namespace bina::softboard
