#pragma once

#include "capture/capture_error.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bina::capture {

struct CaptureDevice {
    std::string name;         // what capture:NAME takes
    std::string description;  // the server's human-readable name
    bool monitor = false;     // the monitor of an output (what is being played), not an input
};

struct CaptureDeviceList {
    std::vector<CaptureDevice> devices;  // in the server's order
    std::string defaultName;             // the server's default source; may be empty
};

// Asks the sound server for its capture devices (sources).
std::optional<CaptureDeviceList> listCaptureDevices(std::chrono::milliseconds timeout, CaptureError& error);

}  // namespace bina::capture
