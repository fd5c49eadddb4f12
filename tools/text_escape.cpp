#include "text_escape.h"

#include "dsp/text_sanitizer.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

namespace bina::tools {

namespace {

// Calls `each(codePoint, begin, length)` for every UTF-8 character of `text`; a byte that does
// not start a valid sequence comes as code point -1 with length 1.
template <typename Each>
void forEachCodePoint(std::string_view text, Each each)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            i = start + 1;
        each(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
}

// The escapes JSON and our text fields share.
const char* shortEscape(UChar32 c)
{
    switch (c) {
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

bool isControl(UChar32 c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

std::string hexBytes(std::string_view bytes)
{
    std::string out;
    for (const char b : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(b));
        out += buf;
    }
    return out;
}

}  // namespace

std::string escapedField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](UChar32 c, std::string_view bytes) {
        if (const char* escape = shortEscape(c))
            out += escape;
        else if (c < 0 || !dsp::isShowable(static_cast<char32_t>(c)))
            out += hexBytes(bytes);
        else
            out += bytes;
    });
    return out;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    forEachCodePoint(text, [&](UChar32 c, std::string_view bytes) {
        if (const char* escape = shortEscape(c)) {
            out += escape;
        } else if (c == '"') {
            out += "\\\"";
        } else if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else if (isControl(c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += bytes;
        }
    });
    return out + '"';
}

}  // namespace bina::tools
