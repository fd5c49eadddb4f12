#pragma once

#include "decode_options.h"

namespace bina::tools {

// Decodes options.captureDevice live, one line per event on stdout, until SIGINT or SIGTERM
// (exit 0) or the device fails (exit 2, the reason on stderr).
int decodeCapture(const DecodeOptions& options);

// Prints the capture devices; 0, or 2 with the reason on stderr.
int listDevices();

}  // namespace bina::tools
