#pragma once

#include "component/ramalix.h"

#include <QString>

namespace bina::softboard {

// Writes text into a board buffer as Windows-1252, one byte per character ('?' for a character
// the code page lacks), cut at 255 bytes and followed by one zero byte. Bytes after the zero are
// left as they were: at most text length + 1 bytes are written, never more than the buffer.
void writeCp1252(const QString& text, TextBuffer& buffer);

// The Windows-1252 byte for one character, '?' when there is none.
std::uint8_t toCp1252(char32_t c);

}  // namespace bina::softboard
