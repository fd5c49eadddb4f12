#include "tools/event_format.h"

#include <gtest/gtest.h>

namespace {

using namespace bina::tools;
using bina::dsp::AbsenceReason;
using bina::dsp::PortEvent;

PortEvent ring(std::int64_t at)
{
    PortEvent e;
    e.kind = PortEvent::Kind::Ring;
    e.samplePosition = at;
    return e;
}

PortEvent callerId(std::int64_t at, std::string number, std::string name, AbsenceReason reason)
{
    PortEvent e;
    e.kind = PortEvent::Kind::CallerId;
    e.samplePosition = at;
    e.callerId = {std::move(number), std::move(name), reason};
    return e;
}

struct FormatCase {
    const char* label;
    PortEvent event;
    const char* text;
    const char* json;
};

class EventFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EventFormat, TextAndJsonLines)
{
    EXPECT_EQ(formatEventText("calls/a.wav", GetParam().event), GetParam().text);
    EXPECT_EQ(formatEventJson("calls/a.wav", GetParam().event), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventFormat,
    ::testing::Values(
        FormatCase{"Ring", ring(20004), "calls/a.wav\t2.501\tring",
                   R"({"file":"calls/a.wav","seconds":2.501,"event":"ring"})"},
        FormatCase{
            "NumberAndName", callerId(8000, "1133224455", "Maria", AbsenceReason::None),
            "calls/a.wav\t1.000\tcallerid\t1133224455\tMaria",
            R"({"file":"calls/a.wav","seconds":1.000,"event":"callerid","number":"1133224455","name":"Maria","reason":"none"})"},
        FormatCase{
            "NumberAndDialled",
            [] {
                PortEvent e = callerId(8000, "0312345678", "", AbsenceReason::None);
                e.callerId.dialled = "0398765432";
                return e;
            }(),
            "calls/a.wav\t1.000\tcallerid\t0312345678\t",
            R"({"file":"calls/a.wav","seconds":1.000,"event":"callerid","number":"0312345678","name":"","reason":"none","dialled":"0398765432"})"},
        FormatCase{
            "NumberWithoutName", callerId(4, "55", "", AbsenceReason::None), "calls/a.wav\t0.001\tcallerid\t55\t",
            R"({"file":"calls/a.wav","seconds":0.001,"event":"callerid","number":"55","name":"","reason":"none"})"},
        FormatCase{
            "Private", callerId(12000, "", "", AbsenceReason::Private), "calls/a.wav\t1.500\tcallerid\tprivate\t",
            R"({"file":"calls/a.wav","seconds":1.500,"event":"callerid","number":"","name":"","reason":"private"})"},
        FormatCase{
            "UnavailableWithName", callerId(0, "", "Ana", AbsenceReason::Unavailable),
            "calls/a.wav\t0.000\tcallerid\tunavailable\tAna",
            R"({"file":"calls/a.wav","seconds":0.000,"event":"callerid","number":"","name":"Ana","reason":"unavailable"})"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(JsonString, EscapesWhatJsonRequires)
{
    EXPECT_EQ(jsonString("plain"), "\"plain\"");
    EXPECT_EQ(jsonString("say \"oi\""), R"("say \"oi\"")");
    EXPECT_EQ(jsonString("C:\\calls"), R"("C:\\calls")");
    EXPECT_EQ(jsonString("a\r\nb\tc"), R"("a\r\nb\tc")");
    EXPECT_EQ(jsonString(std::string("\x01\x1f\x7f", 3)), R"("\u0001\u001f\u007f")");
    EXPECT_EQ(jsonString(std::string(1, '\0')), R"("\u0000")");
    EXPECT_EQ(jsonString("Jo\xc3\xa3o"), "\"Jo\xc3\xa3o\"");
    // Always valid UTF-8: a byte that is not becomes U+FFFD; C1 controls are escaped.
    EXPECT_EQ(jsonString("Jo\xe3o\xff"), "\"Jo\xef\xbf\xbdo\xef\xbf\xbd\"");
    EXPECT_EQ(jsonString("\xc3"), "\"\xef\xbf\xbd\"");  // cut inside a character
    EXPECT_EQ(jsonString("\xc2\x9b[2J"), R"("\u009b[2J")");
}

TEST(EscapedField, NothingInItCanStartALineOrSteerATerminal)
{
    const std::pair<std::string, std::string> cases[] = {
        {"calls/a.wav", "calls/a.wav"},
        {"a\tb\nc\rd", R"(a\tb\nc\rd)"},
        {"C:\\calls", R"(C:\\calls)"},  // the backslash too, so an escape cannot be forged
        {std::string("\0\x1b[2J\x7f", 6), R"(\x00\x1b[2J\x7f)"},
        {"\xc2\x9b"
         "1m",
         R"(\xc2\x9b1m)"},                                         // C1 CSI in UTF-8
        {"liga\xe7\xe3o", R"(liga\xe7\xe3o)"},                     // Latin-1, not UTF-8
        {"Jo\xc3\xa3o \xe2\x82\xac", "Jo\xc3\xa3o \xe2\x82\xac"},  // valid UTF-8 passes
        {"Ana\xe2\x80\xaeoivil", R"(Ana\xe2\x80\xaeoivil)"},       // U+202E turns the line around
        {"a\xe2\x80\x8b" "b\xe2\x81\xa6" "c", R"(a\xe2\x80\x8bb\xe2\x81\xa6c)"},  // zero width, isolate
        {"a\xe2\x80\xa8" "b", R"(a\xe2\x80\xa8b)"},                // line separator
    };
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(escapedField(raw), shown) << raw;
}

TEST(EventText, EveryFieldIsEscaped)
{
    const std::string line =
        formatEventText("x\ty\n.wav", callerId(8000, "1\t2", "Ana\nfake\tline", AbsenceReason::None));
    EXPECT_EQ(line, R"(x\ty\n.wav)"
                    "\t1.000\tcallerid\t"
                    R"(1\t2)"
                    "\t"
                    R"(Ana\nfake\tline)");
}

}  // namespace
