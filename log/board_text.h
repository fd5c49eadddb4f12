#pragma once

#include "component/ramalix.h"

#include <QString>

// The text the board left in a buffer: bytes up to the first zero (or all 256),
// each byte one Windows-1252 character.
QString decodeBoardText(const TextBuffer& buffer);
