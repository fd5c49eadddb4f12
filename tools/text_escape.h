#pragma once

#include <string>
#include <string_view>

namespace bina::tools {

// A field of a text line (a file name, an argument in a message) shown so it can never end the
// line, start another or steer a terminal: TAB, LF, CR and the backslash become \t \n \r \\, any
// other control character (C0, DEL, C1) and every byte that is not part of valid UTF-8 become
// \xHH (C1 as the two bytes of its UTF-8). The rest, valid UTF-8, passes unchanged.
std::string escapedField(std::string_view text);

// A JSON string literal, quotes included, always valid UTF-8: bytes that are not valid UTF-8
// become U+FFFD (a file name need not be UTF-8; its JSON copy is then lossy).
std::string jsonString(std::string_view text);

}  // namespace bina::tools
