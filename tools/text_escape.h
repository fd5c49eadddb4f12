#pragma once

#include <string>
#include <string_view>

namespace bina::tools {

// A field of a text line (a file name, an argument in a message, a name from the record) shown
// so it can never end the line, start another, steer a terminal or turn the line around: TAB,
// LF, CR and the backslash become \t \n \r \\, every other character the board's showable-text
// rule refuses (dsp::isShowable: controls, bidi and zero-width controls, line separators, ...)
// becomes \xHH for each byte of its UTF-8, and so does every byte that is not part of valid
// UTF-8. The rest passes unchanged.
std::string escapedField(std::string_view text);

// A JSON string literal, quotes included, always valid UTF-8: bytes that are not valid UTF-8
// become U+FFFD (a file name need not be UTF-8; its JSON copy is then lossy).
std::string jsonString(std::string_view text);

}  // namespace bina::tools
