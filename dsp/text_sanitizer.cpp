#include "text_sanitizer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

namespace bina::dsp {
namespace {

bool isPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c < 0x7F;
}

char replacementOf(const ReceiverSettings& settings)
{
    const auto c = static_cast<unsigned char>(settings.replacement);
    return isPrintableAscii(c) ? settings.replacement : '?';
}

int clampedLimit(int limit)
{
    return std::clamp(limit, 0, kMaxFieldLength);
}

bool isNumberCharacter(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one. The code point
// goes to *codePoint.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, std::uint32_t* codePoint = nullptr)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF)
        return 0;
    if (codePoint)
        *codePoint = cp;
    return len;
}

bool isUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

}  // namespace

bool isShowable(char32_t codePoint)
{
    if (codePoint > 0x10FFFF)
        return false;
    const auto c = static_cast<UChar32>(codePoint);
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        break;
    }
    return !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
           !u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT) && codePoint != 0xFFFC;
}

std::string printableNumber(std::string_view raw, const ReceiverSettings& settings)
{
    const char replacement = replacementOf(settings);
    const auto limit = static_cast<std::size_t>(clampedLimit(settings.maxDigits));
    std::string out;
    out.reserve(std::min(raw.size(), limit));
    for (char ch : raw) {
        if (out.size() == limit)
            break;
        out.push_back(isNumberCharacter(static_cast<unsigned char>(ch)) ? ch : replacement);
    }
    return out;
}

std::string printableName(std::string_view raw, const ReceiverSettings& settings)
{
    const char replacement = replacementOf(settings);
    const int limit = clampedLimit(settings.maxNameLength);
    const bool utf8 = isUtf8(raw);
    std::string out;
    int characters = 0;
    for (std::size_t i = 0; i < raw.size() && characters < limit; ++characters) {
        const auto c = static_cast<unsigned char>(raw[i]);
        std::uint32_t cp = c;  // ASCII, or Latin-1 when the name is not UTF-8
        std::size_t len = 1;
        if (c >= 0x80 && utf8)
            len = utf8SequenceLength(raw, i, &cp);
        if (isShowable(cp))
            appendUtf8(out, cp);
        else
            out.push_back(replacement);
        i += len;
    }
    return out;
}

}  // namespace bina::dsp
