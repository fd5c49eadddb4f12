#pragma once

#include "callerid_types.h"
#include "receiver_settings.h"

#include <string>
#include <string_view>

namespace bina::dsp {

// Caller numbers and names come from the line and are untrusted. What leaves dsp/:
// - number: only what numbers are made of, the digits and + * #; every other byte (letters,
//   spaces, punctuation, controls, bytes >= 0x80) becomes settings.replacement, so no other
//   text can pass for part of the number; at most settings.maxDigits characters.
// - name: UTF-8. Valid UTF-8 input is kept; otherwise bytes >= 0x80 are read as Latin-1.
//   Every character that isShowable() refuses becomes settings.replacement; at most
//   settings.maxNameLength characters (code points, not bytes).
// Both limits are clamped to [0, kMaxFieldLength]. A replacement that is not printable ASCII
// is shown as '?'.
inline constexpr int kMaxFieldLength = 255;

// Whether a character can be shown as itself in a one-line log. By Unicode's classes, not a list:
// controls, format characters (bidi and zero-width controls, U+061C, U+00AD, tags), surrogates,
// unassigned code points, non-characters, line and paragraph separators and every
// default-ignorable code point (fillers, variation selectors, U+034F) show as nothing or move
// text around, so they are not showable; neither is U+FFFC, which stands for an absent object.
bool isShowable(char32_t codePoint);

std::string printableNumber(std::string_view raw, const ReceiverSettings& settings);
std::string printableName(std::string_view raw, const ReceiverSettings& settings);

}  // namespace bina::dsp
