#include "component/board_text.h"
#include "component/return_codes.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>

namespace bina::softboard {
namespace {

TextBuffer filled(std::uint8_t value)
{
    TextBuffer buffer;
    buffer.fill(value);
    return buffer;
}

TEST(Cp1252, CharactersMapToTheirBytes)
{
    const struct {
        char32_t c;
        std::uint8_t byte;
    } cases[] = {{U'A', 0x41}, {U'ç', 0xE7}, {U'ã', 0xE3}, {U'Í', 0xCD}, {U'€', 0x80},   {U'…', 0x85},
                 {U'Ÿ', 0x9F}, {U'“', 0x93}, {U'中', '?'}, {0x81, '?'},  {0x1F600, '?'}, {U'ÿ', 0xFF}};
    for (const auto& c : cases)
        EXPECT_EQ(toCp1252(c.c), c.byte) << static_cast<std::uint32_t>(c.c);
}

TEST(Cp1252, ShortTextWritesOnlyItselfAndOneZero)
{
    TextBuffer buffer = filled(0xAA);
    writeBoardText(QStringLiteral("não"), buffer);
    EXPECT_EQ(buffer[0], 'n');
    EXPECT_EQ(buffer[1], 0xE3);
    EXPECT_EQ(buffer[2], 'o');
    EXPECT_EQ(buffer[3], 0);
    EXPECT_TRUE(std::all_of(buffer.begin() + 4, buffer.end(), [](std::uint8_t b) { return b == 0xAA; }));
}

TEST(Cp1252, LongTextIsCutToFitWithItsZero)
{
    TextBuffer buffer = filled(0xAA);
    writeBoardText(QString(400, QLatin1Char('x')), buffer);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end() - 1, [](std::uint8_t b) { return b == 'x'; }));
    EXPECT_EQ(buffer.back(), 0);
}

TEST(Cp1252, EmbeddedZeroDoesNotEndTheText)
{
    TextBuffer buffer = filled(0xAA);
    writeBoardText(QString::fromUtf16(u"a\0b", 3), buffer);
    EXPECT_EQ(buffer[1], '?');
    EXPECT_EQ(buffer[2], 'b');
    EXPECT_EQ(buffer[3], 0);
}

TEST(Cp1252, EveryByteReadsAsTheCodePageSays)
{
    QStringDecoder reference("windows-1252", QStringConverter::Flag::Stateless);
    ASSERT_TRUE(reference.isValid()) << "Qt without ICU";
    for (int byte = 1; byte < 256; ++byte) {
        TextBuffer buffer{};
        buffer[0] = static_cast<std::uint8_t>(byte);
        const char asChar = static_cast<char>(byte);
        const QString read = decodeBoardText(buffer);
        EXPECT_EQ(read, reference.decode(QByteArrayView(&asChar, 1))) << byte;
        // What reads as a character of the code page writes back as the same byte.
        if (toCp1252(read[0].unicode()) != '?' || byte == '?') {
            TextBuffer written{};
            writeBoardText(read, written);
            EXPECT_EQ(written[0], byte);
        }
    }
}

TEST(Cp1252, ReadingStopsAtTheFirstZeroOrTheEnd)
{
    TextBuffer buffer = filled('x');
    EXPECT_EQ(decodeBoardText(buffer), QString(256, QLatin1Char('x')));
    writeBoardText(QStringLiteral("ação"), buffer);
    EXPECT_EQ(decodeBoardText(buffer), QStringLiteral("ação"));
}

TEST(ReturnMessages, EveryKnownCodeHasItsOwnText)
{
    const short codes[] = {code::kSuccess,         code::kNotStarted,      code::kAlreadyStarted,
                           code::kInvalidPort,     code::kInvalidSettings, code::kSourceUnavailable,
                           code::kInvalidArgument, code::kInternalError};
    QStringList seen;
    for (const short c : codes) {
        const QString text = ReturnMessages().text(c);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(seen.contains(text)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("desconhecido"))) << c;
        seen << text;
    }
}

TEST(ReturnMessages, UnknownCodeSaysSoWithTheNumber)
{
    EXPECT_EQ(ReturnMessages().text(99), QStringLiteral("Código de retorno desconhecido: 99"));
    EXPECT_TRUE(ReturnMessages().text(-5).contains(QStringLiteral("-5")));
}

TEST(ReturnMessages, DetailReplacesOnlyItsCodeUntilTheNextOne)
{
    ReturnMessages messages;
    messages.setDetail(code::kSourceUnavailable, QStringLiteral("Arquivo não encontrado: /a.wav (porta 2)"));
    messages.setDetail(code::kSuccess, QStringLiteral("ignored"));
    EXPECT_EQ(messages.text(code::kSourceUnavailable), QStringLiteral("Arquivo não encontrado: /a.wav (porta 2)"));
    EXPECT_EQ(messages.text(code::kSuccess), ReturnMessages::genericText(code::kSuccess));
    EXPECT_EQ(messages.text(code::kInvalidSettings), ReturnMessages::genericText(code::kInvalidSettings));
    messages.setDetail(code::kSourceUnavailable, QStringLiteral("Arquivo WAV inválido: /b.wav (porta 1)"));
    EXPECT_EQ(messages.text(code::kSourceUnavailable), QStringLiteral("Arquivo WAV inválido: /b.wav (porta 1)"));
}

}  // namespace
}  // namespace bina::softboard
