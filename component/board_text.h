#pragma once

#include "component/ramalix.h"

#include <QString>

#include <cstdint>

// The text in a board buffer: Windows-1252, one byte per character, ended by a zero byte or by
// the end of the 256 bytes. Both sides of the contract use these.

// Writes text into a buffer ('?' for a character the code page lacks), cut at 255 bytes and
// followed by one zero byte. Bytes after the zero are left as they were: at most text length + 1
// bytes are written, never more than the buffer.
void writeBoardText(const QString& text, TextBuffer& buffer);

// The text the board left in a buffer: bytes up to the first zero (or all 256).
QString decodeBoardText(const TextBuffer& buffer);

// The Windows-1252 byte for one character, '?' when there is none.
std::uint8_t toCp1252(char32_t c);
