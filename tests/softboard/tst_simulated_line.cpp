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

TEST_F(SimulatedLineTest, RotatesDtmfFskMfpWithBothFskKinds)
{
    SimulatedLine dtmfLine(catalog, 0, 1);
    SimulatedLine mfpLine(catalog, 0, 1);
    const double seconds = 6 * 30.0;
    const auto withDtmf = listen(dtmfLine, dsp::Signalling::Dtmf, seconds);
    const auto withMfp = listen(mfpLine, dsp::Signalling::Mfp, seconds);

    // Caller IDs in call order as each receiver heard them; FSK calls reach both.
    auto callerIds = [](const std::vector<Heard>& heard) {
        std::vector<dsp::CallerId> ids;
        for (const Heard& h : heard) {
            if (h.kind == 'C')
                ids.push_back(h.callerId);
        }
        return ids;
    };
    const auto dtmfIds = callerIds(withDtmf);
    const auto mfpIds = callerIds(withMfp);
    const auto& callers = catalog.callers();
    // DTMF receiver: call 0 (DTMF), 1 (Bell 202), 3 (DTMF), 4 (V.23); MFP receiver: 1, 2 (MFP), 4, 5 (MFP).
    ASSERT_GE(dtmfIds.size(), 4u);
    ASSERT_GE(mfpIds.size(), 4u);
    EXPECT_EQ(dtmfIds[0].number, callers[0].number);
    EXPECT_TRUE(dtmfIds[0].name.empty());
    EXPECT_EQ(dtmfIds[1].name, callers[1].name);
    EXPECT_EQ(dtmfIds[2].number, callers[3].number);
    EXPECT_TRUE(dtmfIds[2].name.empty());
    EXPECT_EQ(dtmfIds[3].name, callers[4].name);
    EXPECT_EQ(mfpIds[0].name, callers[1].name);
    EXPECT_EQ(mfpIds[1].reason, dsp::AbsenceReason::Private);
    EXPECT_EQ(mfpIds[2].name, callers[4].name);
    EXPECT_EQ(mfpIds[3].number, callers[0].number);
    EXPECT_TRUE(mfpIds[3].name.empty());
}

TEST_F(SimulatedLineTest, FskCallRingsOnceBeforeItsCallerId)
{
    SimulatedLine line(catalog, 0, 1);
    const auto heard = listen(line, dsp::Signalling::Dtmf, 60.0);
    // Call 0: C then 4 rings; call 1 (FSK): a ring, the caller ID, three rings.
    EXPECT_EQ(kinds(heard).substr(0, 10), "CRRRRRCRRR");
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
    EXPECT_EQ(kinds(heard).substr(0, 3), "CRR");  // call 1 is FSK: its first ring
}

}  // namespace
}  // namespace bina::softboard
