#include "component/board_text.h"

#include <algorithm>
#include <iterator>

namespace {

// 0x80..0x9F, the only range where Windows-1252 is not Latin-1; 0 marks the five unused bytes,
// which read as the Latin-1 control of the same number.
constexpr char16_t kHighRange[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t fromCp1252(std::uint8_t byte)
{
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    const char16_t high = kHighRange[byte - 0x80];
    return high != 0 ? high : byte;
}

}  // namespace

std::uint8_t toCp1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    const auto found = std::find(std::begin(kHighRange), std::end(kHighRange), static_cast<char16_t>(c));
    if (c <= 0xFFFF && found != std::end(kHighRange))
        return static_cast<std::uint8_t>(0x80 + (found - std::begin(kHighRange)));
    return '?';
}

void writeBoardText(const QString& text, TextBuffer& buffer)
{
    std::size_t used = 0;
    const std::size_t limit = buffer.size() - 1;
    for (const char32_t c : text.toUcs4()) {
        if (used == limit)
            break;
        // A zero inside the text would end it early for the reader; show it as unknown instead.
        buffer[used++] = c == 0 ? '?' : toCp1252(c);
    }
    buffer[used] = 0;
}

QString decodeBoardText(const TextBuffer& buffer)
{
    const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t{0});
    QString text;
    text.reserve(end - buffer.begin());
    for (auto byte = buffer.begin(); byte != end; ++byte)
        text += QChar(fromCp1252(*byte));
    return text;
}
