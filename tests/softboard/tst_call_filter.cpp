#include "component/softboard/call_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bina::softboard {
namespace {

// A line as text: "R@ms" a ring at that time, "C@ms" a caller ID; the result lists what passed.
std::string run(const EventFilterOptions& options, const std::vector<std::pair<char, int>>& line, int muteUntilMs = 0)
{
    CallFilter filter;
    filter.setOptions(options);
    filter.muteUntil(dsp::msToSamples(muteUntilMs));
    std::string passed;
    for (const auto& [kind, ms] : line) {
        dsp::PortEvent event;
        event.kind = kind == 'R' ? dsp::PortEvent::Kind::Ring : dsp::PortEvent::Kind::CallerId;
        event.samplePosition = dsp::msToSamples(ms);
        if (filter.pass(event))
            passed += kind;
    }
    return passed;
}

const std::vector<std::pair<char, int>> kBeforeRing = {{'C', 1800}, {'R', 2300}, {'R', 7300}, {'R', 12300}};
const std::vector<std::pair<char, int>> kAfterFirstRing = {{'R', 0}, {'C', 2500}, {'R', 5000}, {'R', 10000}};
const std::vector<std::pair<char, int>> kLate = {{'R', 0}, {'R', 5000}, {'C', 7000}, {'R', 10000}};
// Two calls: the second's caller ID comes more than the call gap after the first's last ring.
const std::vector<std::pair<char, int>> kTwoCalls = {{'R', 0}, {'R', 5000}, {'R', 10000}, {'C', 20000}, {'R', 20500}};

TEST(CallFilter, Table)
{
    const EventFilterOptions window{};  // the window's arguments
    const struct {
        const char* what;
        EventFilterOptions options;
        std::vector<std::pair<char, int>> line;
        const char* passed;
    } cases[] = {
        {"DTMF before the first ring", window, kBeforeRing, "CRRR"},
        {"FSK between first and second", window, kAfterFirstRing, "RCRR"},
        {"after the second ring is too late for 2", window, kLate, "RRR"},
        {"no ring limit", {true, 0, true, true}, kLate, "RRCR"},
        {"limit 1 keeps only before the first ring", {true, 1, true, true}, kAfterFirstRing, "RRR"},
        {"caller ID off", {false, 2, true, true}, kBeforeRing, "RRR"},
        {"rings off", {true, 2, false, true}, kBeforeRing, "C"},
        {"rings off still counted", {true, 2, false, true}, kLate, ""},
        {"not before the ring", {true, 2, true, false}, kBeforeRing, "RRR"},
        {"not before the ring, after is fine", {true, 2, true, false}, kAfterFirstRing, "RCRR"},
        {"a new call starts the count again", window, kTwoCalls, "RRRCR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.options, c.line), c.passed) << c.what;
}

TEST(CallFilter, MutedStretchReportsNothing)
{
    EXPECT_EQ(run({}, kAfterFirstRing, 6000), "R");
    EXPECT_EQ(run({}, kAfterFirstRing, 0), "RCRR");
}

}  // namespace
}  // namespace bina::softboard
