#pragma once

#include "callerid_types.h"

#include <string>
#include <string_view>

namespace bina::dsp {

// Caller numbers and names come from the line and are untrusted. What leaves dsp/:
// - number: printable ASCII (0x20..0x7E) only; every other byte (controls such as CR, LF, TAB,
//   DEL, and bytes >= 0x80) becomes settings.replacement; at most settings.maxDigits characters.
// - name: UTF-8. Valid UTF-8 input is kept; otherwise bytes >= 0xA0 are read as Latin-1.
//   C0/C1 controls, DEL, line/paragraph separators and zero-width or bidirectional controls
//   (U+200B..U+200F, U+2028..U+202E, U+2060..U+2069, U+FEFF) become settings.replacement; at most settings.maxNameLength
//   characters (code points, not bytes).
// Both limits are clamped to [0, kMaxFieldLength]. A replacement that is not printable ASCII
// is shown as '?'.
inline constexpr int kMaxFieldLength = 255;

std::string printableNumber(std::string_view raw, const ReceiverSettings& settings);
std::string printableName(std::string_view raw, const ReceiverSettings& settings);

}  // namespace bina::dsp
