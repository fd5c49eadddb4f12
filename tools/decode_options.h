#pragma once

#include "tool_args.h"

#include "dsp/callerid_types.h"
#include "dsp/receiver_settings.h"

#include <string>
#include <vector>

namespace bina::tools {

struct DecodeOptions {
    dsp::ReceiverSettings settings;  // the window's defaults unless given
    bool json = false;
    std::vector<std::string> files;
    bool listDevices = false;
    std::string captureDevice;  // non-empty: decode this device live instead of files
};

ParseResult<DecodeOptions> parseDecodeArgs(const std::vector<std::string>& args);
std::string decodeUsage();

}  // namespace bina::tools
