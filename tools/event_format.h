#pragma once

#include "text_escape.h"

#include "dsp/callerid_types.h"

#include <string>
#include <string_view>

namespace bina::tools {

// FILE<TAB>SECONDS<TAB>ring  or  FILE<TAB>SECONDS<TAB>callerid<TAB>NUMBER<TAB>NAME, no newline.
// Every field goes through escapedField.
std::string formatEventText(const std::string& file, const dsp::PortEvent& event);
// One JSON object, no newline.
std::string formatEventJson(const std::string& file, const dsp::PortEvent& event);

}  // namespace bina::tools
