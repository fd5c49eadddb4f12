#include "text_sanitizer.h"

#include <algorithm>
#include <cstdint>

namespace bina::dsp {
namespace {

bool isPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

char replacementOf(const ReceiverSettings& settings) {
    const auto c = static_cast<unsigned char>(settings.replacement);
    return isPrintableAscii(c) ? settings.replacement : '?';
}

int clampedLimit(int limit) { return std::clamp(limit, 0, kMaxFieldLength); }

// Valid UTF-8 that would still break or disguise a log line: line and paragraph separators,
// zero-width and bidirectional controls, the byte-order mark and interlinear annotations.
bool isInvisibleControl(std::uint32_t cp) {
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) ||
           cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one. The code point
// goes to *codePoint.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, std::uint32_t* codePoint = nullptr) {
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
    // C1 controls encoded in UTF-8 are still controls.
    if (cp >= 0x80 && cp < 0xA0)
        return 0;
    if (codePoint)
        *codePoint = cp;
    return len;
}

bool isUtf8(std::string_view s) {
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

std::string printableNumber(std::string_view raw, const ReceiverSettings& settings) {
    const char replacement = replacementOf(settings);
    const auto limit = static_cast<std::size_t>(clampedLimit(settings.maxDigits));
    std::string out;
    out.reserve(std::min(raw.size(), limit));
    for (char ch : raw) {
        if (out.size() == limit)
            break;
        out.push_back(isPrintableAscii(static_cast<unsigned char>(ch)) ? ch : replacement);
    }
    return out;
}

std::string printableName(std::string_view raw, const ReceiverSettings& settings) {
    const char replacement = replacementOf(settings);
    const int limit = clampedLimit(settings.maxNameLength);
    const bool utf8 = isUtf8(raw);
    std::string out;
    int characters = 0;
    for (std::size_t i = 0; i < raw.size() && characters < limit; ++characters) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (isPrintableAscii(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c >= 0x80 && utf8) {
            std::uint32_t cp = 0;
            const std::size_t len = utf8SequenceLength(raw, i, &cp);
            if (isInvisibleControl(cp))
                out.push_back(replacement);
            else
                out.append(raw.substr(i, len));
            i += len;
        } else if (c >= 0xA0) {
            // Latin-1 to UTF-8.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
        } else {
            out.push_back(replacement);
            ++i;
        }
    }
    return out;
}

}  // namespace bina::dsp
