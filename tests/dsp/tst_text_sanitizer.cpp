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
    std::string number;  // as a number
    std::string text;    // as a name
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
class Sanitizer : public ::testing::TestWithParam<TextCase> {};

TEST_P(Sanitizer, ProducesBoundedPrintableText) {
    const TextCase& c = GetParam();
    ReceiverSettings s;
    s.maxDigits = s.maxNameLength = c.limit;
    s.replacement = c.replacement;
    EXPECT_EQ(printableNumber(c.raw, s), c.number);
    EXPECT_EQ(printableName(c.raw, s), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sanitizer,
    ::testing::Values(
        TextCase{"Plain", "1133224455", 20, '@', "1133224455", "1133224455"},
        TextCase{"Controls", "a\rb\nc\td\x7f" "e\x01", 20, '@', "a@b@c@d@e@", "a@b@c@d@e@"},
        TextCase{"Latin1", "Jo\xE3o", 20, '@', "Jo@o", "Jo\xC3\xA3o"},
        TextCase{"Utf8Kept", "Jo\xC3\xA3o", 20, '@', "Jo@@o", "Jo\xC3\xA3o"},
        TextCase{"C1ControlReplaced", "a\x85" "b", 20, '@', "a@b", "a@b"},
        // U+2028 line separator, U+202E right-to-left override, U+FEFF; U+00E9 stays.
        TextCase{"InvisibleUnicodeControlsReplaced", "a\xE2\x80\xA8" "b\xE2\x80\xAE" "c\xEF\xBB\xBF\xC3\xA9", 20, '@',
                 "a@@@b@@@c@@@@@", "a@b@c@\xC3\xA9"},
        TextCase{"TruncatedByCharacters", "\xC3\xA1\xC3\xA9\xC3\xAD", 2, '@', "@@", "\xC3\xA1\xC3\xA9"},
        TextCase{"TruncatedAscii", "123456", 4, '@', "1234", "1234"},
        TextCase{"ZeroLimit", "123", 0, '@', "", ""},
        TextCase{"UnprintableReplacementBecomesQuestionMark", "a\nb", 20, '\n', "a?b", "a?b"},
        TextCase{"EmbeddedNul", std::string("a\0b", 3), 20, '#', "a#b", "a#b"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bina::dsp
