#include "component/softboard/simulated_line.h"

#include "dsp/port_receiver.h"

#include <gtest/gtest.h>

#include <string>

namespace bina::softboard {
namespace {

struct Heard {
    char kind;  // 'R' ring, 'C' caller ID
    double seconds;
    dsp::CallerId callerId;
};

// Runs a line into receivers of both signalling types with FSK on, for the given line time.
// `hook` is asked before each block whether the port is off-hook.
template <typename Hook>
std::vector<Heard> listen(SimulatedLine& line, dsp::Signalling signalling, double seconds, Hook hook)
{
    std::vector<Heard> heard;
    dsp::ReceiverSettings settings;
    settings.signalling = signalling;
    settings.fsk = true;
    dsp::PortReceiver receiver(settings, [&heard](const dsp::PortEvent& event) {
        heard.push_back({event.kind == dsp::PortEvent::Kind::Ring ? 'R' : 'C',
                         static_cast<double>(event.samplePosition) / dsp::kSampleRate, event.callerId});
    });
    std::vector<std::int16_t> block(160);
    const auto blocks = static_cast<long>(seconds * dsp::kSampleRate / 160);
    for (long i = 0; i < blocks; ++i) {
        line.setOffHook(hook(static_cast<double>(i) * 160 / dsp::kSampleRate, heard));
        line.read(block);
        receiver.process(block.data(), block.size());
    }
    return heard;
}

std::vector<Heard> listen(SimulatedLine& line, dsp::Signalling signalling, double seconds)
{
    return listen(line, signalling, seconds, [](double, const std::vector<Heard>&) { return false; });
}

std::string kinds(const std::vector<Heard>& heard)
{
    std::string text;
    for (const Heard& h : heard)
        text += h.kind;
    return text;
}

class SimulatedLineTest : public testing::Test {
protected:
    static void SetUpTestSuite() { dsp::PortReceiver::warmUp(); }
    const SimCatalog& catalog = SimCatalog::instance();
};

TEST_F(SimulatedLineTest, FirstCallIsDtmfBeforeFourRingsWithinTenSeconds)
{
    SimulatedLine line(catalog, 0, 4);
    const auto heard = listen(line, dsp::Signalling::Dtmf, 24.0);
    ASSERT_EQ(kinds(heard), "CRRRR");
    EXPECT_LT(heard[0].seconds, 10.0);
    EXPECT_EQ(heard[0].callerId.number, catalog.callers()[0].number);
    EXPECT_EQ(line.callsPlaced(), 1);
}

struct PortSignallingCase {
    int portIndex;
    dsp::Signalling receiver;  // FSK receivers are on too
    dsp::CallerIdVia via;
    bool named;
};

class PortSignalling : public SimulatedLineTest, public testing::WithParamInterface<PortSignallingCase> {};

// Every call of a port comes in the port's own signalling, each with the next caller of the list.
TEST_P(PortSignalling, EveryCallOfThePortIsIdentifiedTheSameWay)
{
    const PortSignallingCase c = GetParam();
    SimulatedLine line(catalog, c.portIndex, 4);
    const auto heard = listen(line, c.receiver, 4 * 30.0);
    std::vector<dsp::CallerId> ids;
    for (const Heard& h : heard) {
        if (h.kind == 'C')
            ids.push_back(h.callerId);
    }
    ASSERT_EQ(static_cast<int>(ids.size()), line.callsPlaced()) << kinds(heard);
    ASSERT_GE(ids.size(), 4u);
    const auto& callers = catalog.callers();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& caller = callers[(i + static_cast<std::size_t>(c.portIndex)) % callers.size()];
        EXPECT_EQ(ids[i].via, c.via) << i;
        EXPECT_EQ(ids[i].number, caller.number) << i;
        EXPECT_EQ(ids[i].reason, caller.reason) << i;
        EXPECT_EQ(ids[i].name, c.named ? caller.name : std::string()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, PortSignalling,
                         testing::Values(PortSignallingCase{0, dsp::Signalling::Dtmf, dsp::CallerIdVia::Dtmf, false},
                                         PortSignallingCase{1, dsp::Signalling::Dtmf, dsp::CallerIdVia::Fsk, true},
                                         PortSignallingCase{2, dsp::Signalling::Dtmf, dsp::CallerIdVia::Fsk, true},
                                         PortSignallingCase{3, dsp::Signalling::Mfp, dsp::CallerIdVia::Mfp, false},
                                         PortSignallingCase{4, dsp::Signalling::Dtmf, dsp::CallerIdVia::Dtmf, false}));

TEST_F(SimulatedLineTest, FskCallRingsOnceBeforeItsCallerId)
{
    SimulatedLine line(catalog, 1, 4);
    const auto heard = listen(line, dsp::Signalling::Dtmf, 30.0);
    // A ring, the caller ID, three rings.
    EXPECT_EQ(kinds(heard), "RCRRR");
}

TEST_F(SimulatedLineTest, PortsStartStaggered)
{
    SimulatedLine first(catalog, 0, 4);
    SimulatedLine third(catalog, 2, 4);
    const auto a = listen(first, dsp::Signalling::Dtmf, 30.0);
    const auto b = listen(third, dsp::Signalling::Dtmf, 30.0);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_GT(b[0].seconds, a[0].seconds + 5.0);
    // Each port starts on its own place in the list of callers.
    EXPECT_NE(a[0].callerId.number, b[0].callerId.number);
}

TEST_F(SimulatedLineTest, OffHookStopsTheRingingAndHoldsCallsUntilHangUp)
{
    SimulatedLine line(catalog, 0, 1);
    double answeredAt = -1;
    const double hangUpAt = 40.0;
    const auto heard = listen(line, dsp::Signalling::Dtmf, 70.0, [&](double now, const std::vector<Heard>& so) {
        if (answeredAt < 0 && kinds(so) == "CR")
            answeredAt = now;
        return answeredAt >= 0 && now < hangUpAt;
    });
    ASSERT_GE(answeredAt, 0);
    std::size_t afterAnswer = 0;
    for (const Heard& h : heard) {
        if (h.seconds > answeredAt && h.seconds < hangUpAt)
            ++afterAnswer;
    }
    EXPECT_EQ(afterAnswer, 0u) << kinds(heard);
    // The next call comes once the line is back on-hook and has been quiet.
    ASSERT_GE(heard.size(), 3u) << kinds(heard);
    EXPECT_GE(heard[2].seconds, hangUpAt + SimulatedLine::kQuietMs / 1000.0);
    EXPECT_EQ(kinds(heard).substr(0, 3), "CRC");  // the next call's caller ID
}

}  // namespace
}  // namespace bina::softboard
