#include "dsp/text_sanitizer.h"

#include <gtest/gtest.h>

#include <string>

namespace bina::dsp {
namespace {

struct TextCase {
    std::string name;
    std::string raw;
    int limit;
    char replacement;
    std::string shown;
};
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

ReceiverSettings settingsFor(const TextCase& c)
{
    ReceiverSettings s;
    s.maxDigits = s.maxNameLength = c.limit;
    s.replacement = c.replacement;
    return s;
}

class NumberText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberText, KeepsOnlyWhatNumbersAreMadeOf)
{
    EXPECT_EQ(printableNumber(GetParam().raw, settingsFor(GetParam())), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberText,
    ::testing::Values(TextCase{"Plain", "1133224455", 20, '@', "1133224455"},
                      TextCase{"InternationalAndKeys", "+5511*99#", 20, '@', "+5511*99#"},
                      // A caller sending a name in the number field.
                      TextCase{"ForgedName", "190 - Nome:POLICIA", 20, '@', "190@@@@@@@@@@@@@@@"},
                      TextCase{"SpacesAndPunctuation", "(11) 3322-4455.", 20, '@', "@11@@3322@4455@"},
                      TextCase{"Controls",
                               "1\r2\n3\t4\x7f"
                               "5\x01",
                               20, '@', "1@2@3@4@5@"},
                      TextCase{"Letters", "0800ABCDabcd", 20, '@', "0800@@@@@@@@"},
                      // Every byte of a character that is not ASCII, digits of other scripts too.
                      TextCase{"OtherScriptsDigits", "1\xD9\xA1\xEF\xBC\x92", 20, '@', "1@@@@@"},
                      TextCase{"Truncated", "123456", 4, '@', "1234"}, TextCase{"ZeroLimit", "123", 0, '@', ""},
                      TextCase{"UnprintableReplacementBecomesQuestionMark", "1\n2", 20, '\n', "1?2"},
                      TextCase{"EmbeddedNul",
                               std::string("1\0"
                                           "2",
                                           3),
                               20, '@', "1@2"}),
    [](const auto& info) { return info.param.name; });

class NameText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NameText, KeepsOnlyShowableCharacters)
{
    EXPECT_EQ(printableName(GetParam().raw, settingsFor(GetParam())), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameText,
    ::testing::Values(TextCase{"Plain", "MARIA SILVA", 20, '@', "MARIA SILVA"},
                      TextCase{"Controls",
                               "a\rb\nc\td\x7f"
                               "e\x01",
                               20, '@', "a@b@c@d@e@"},
                      TextCase{"Latin1", "Jo\xE3o", 20, '@', "Jo\xC3\xA3o"},
                      TextCase{"Utf8Kept", "Jo\xC3\xA3o", 20, '@', "Jo\xC3\xA3o"},
                      TextCase{"C1ControlReplaced",
                               "a\x85"
                               "b",
                               20, '@', "a@b"},
                      TextCase{"C1ControlInUtf8Replaced",
                               "\xC3\xA9\xC2\x85"
                               "b",
                               20, '@', "\xC3\xA9@b"},
                      // U+2028 line separator, U+202E right-to-left override, U+FEFF; U+00E9 stays.
                      TextCase{"InvisibleUnicodeControlsReplaced",
                               "a\xE2\x80\xA8"
                               "b\xE2\x80\xAE"
                               "c\xEF\xBB\xBF\xC3\xA9",
                               20, '@', "a@b@c@\xC3\xA9"},
                      // Found by review, none of them on the old list: U+061C arabic letter mark, U+00AD soft
                      // hyphen, U+034F combining grapheme joiner, U+180E mongolian vowel separator, U+FFFC,
                      // U+FFFE and U+FFFF, tags U+E0041 and U+E007F, Hangul fillers U+3164, U+FFA0, U+115F.
                      TextCase{"FormatIgnorableAndNonCharacters",
                               "A\xD8\x9C"
                               "B\xC2\xAD"
                               "C\xCD\x8F"
                               "D\xE1\xA0\x8E"
                               "E\xEF\xBF\xBC"
                               "F\xEF\xBF\xBE"
                               "G\xEF\xBF\xBF"
                               "H\xF3\xA0\x81\x81"
                               "I\xF3\xA0\x81\xBF"
                               "J\xE3\x85\xA4"
                               "K\xEF\xBE\xA0"
                               "L\xE1\x85\x9F"
                               "M",
                               40, '@', "A@B@C@D@E@F@G@H@I@J@K@L@M"},
                      // U+0378 is unassigned, U+FE0F a variation selector, U+FDD0 a non-character.
                      TextCase{"UnassignedAndSelectors",
                               "a\xCD\xB8"
                               "b\xEF\xB8\x8F"
                               "c\xEF\xB7\x90",
                               20, '@', "a@b@c@"},
                      TextCase{"SoftHyphenInLatin1",
                               "a\xAD"
                               "b",
                               20, '@', "a@b"},
                      // Scripts written right to left, CJK, an emoji and a no-break space are text.
                      TextCase{"OtherScriptsKept",
                               "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xE4\xB8\xAD\xC2\xA0\xF0\x9F\x98\x80", 20, '@',
                               "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xE4\xB8\xAD\xC2\xA0\xF0\x9F\x98\x80"},
                      TextCase{"TruncatedByCharacters", "\xC3\xA1\xC3\xA9\xC3\xAD", 2, '@', "\xC3\xA1\xC3\xA9"},
                      TextCase{"TruncatedAscii", "123456", 4, '@', "1234"}, TextCase{"ZeroLimit", "123", 0, '@', ""},
                      TextCase{"UnprintableReplacementBecomesQuestionMark", "a\nb", 20, '\n', "a?b"},
                      TextCase{"EmbeddedNul", std::string("a\0b", 3), 20, '#', "a#b"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bina::dsp
