#pragma once

#include "dsp/callerid_types.h"

#include <string>
#include <string_view>

namespace bina::tools {

// FILE<TAB>SECONDS<TAB>ring  or  FILE<TAB>SECONDS<TAB>callerid<TAB>NUMBER<TAB>NAME, no newline.
std::string formatEventText(const std::string& file, const dsp::PortEvent& event);
// One JSON object, no newline.
std::string formatEventJson(const std::string& file, const dsp::PortEvent& event);

// A JSON string literal, quotes included. Bytes from 0x80 up pass through (the text is UTF-8).
std::string jsonString(std::string_view text);

}  // namespace bina::tools
