// The port chain as a whole: block sizes, live settings, positions.

#include "run_receiver.h"

#include <gtest/gtest.h>
#include <thread>

namespace bina::dsp::test {
namespace {

// A whole call: caller ID by DTMF before the first ring, two rings, then an FSK message.
Samples call()
{
    return concat({silence(0.5), callerId(SimSignalling::Dtmf, "1133224455"), silence(0.5), synthesizeRingBurst(1.0),
                   silence(4.0), synthesizeRingBurst(1.0), silence(0.5),
                   callerId(SimSignalling::V23, "2155550000", AbsenceReason::None, "Loja")});
}

class BlockSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlockSizes, GiveTheSameEvents)
{
    ReceiverSettings s;
    s.fsk = true;
    const Decoded reference = run(call(), s, 80);
    ASSERT_EQ(reference.events.size(), 4u);
    EXPECT_EQ(reference.events[0].callerId.number, "1133224455");
    EXPECT_EQ(reference.events[1].kind, PortEvent::Kind::Ring);
    EXPECT_EQ(reference.events[2].kind, PortEvent::Kind::Ring);
    EXPECT_EQ(reference.events[3].callerId.name, "Loja");

    const Decoded r = run(call(), s, GetParam());
    ASSERT_EQ(r.events.size(), reference.events.size());
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        EXPECT_EQ(r.events[i].kind, reference.events[i].kind);
        EXPECT_EQ(r.events[i].samplePosition, reference.events[i].samplePosition);
        EXPECT_EQ(r.events[i].callerId.number, reference.events[i].callerId.number);
    }
}

INSTANTIATE_TEST_SUITE_P(Odd, BlockSizes, ::testing::Values(1, 7, 160, 8000));

// Only the receivers asked for listen: with signalling None no DTMF or MF caller ID; one FSK modem
// alone still hears its calls (and, clean, the other modem's too: each demodulates both). Rings
// are always heard.
struct Choice {
    const char* name;
    Signalling signalling;
    FskModems modems;
    SimSignalling sent;
    bool heard;
};

class ChosenReceivers : public ::testing::TestWithParam<Choice> {};

TEST_P(ChosenReceivers, HearOnlyWhatTheyAreFor)
{
    const Choice& c = GetParam();
    ReceiverSettings s;
    s.signalling = c.signalling;
    s.fsk = true;
    s.fskModems = c.modems;
    const Samples audio =
        concat({synthesizeRingBurst(1.0), silence(0.5), callerId(c.sent, "2155550000", AbsenceReason::None, "Loja")});
    const Decoded r = run(audio, s);
    EXPECT_EQ(r.ofKind(PortEvent::Kind::Ring).size(), 1u);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), c.heard ? 1u : 0u);
    if (c.heard) {
        EXPECT_EQ(ids[0].callerId.number, "2155550000");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ChosenReceivers,
    ::testing::Values(Choice{"NoneIgnoresDtmf", Signalling::None, FskModems::All, SimSignalling::Dtmf, false},
                      Choice{"NoneIgnoresMfp", Signalling::None, FskModems::All, SimSignalling::Mfp, false},
                      Choice{"NoneKeepsFsk", Signalling::None, FskModems::All, SimSignalling::V23, true},
                      Choice{"Bell202Alone", Signalling::Dtmf, FskModems::Bell202, SimSignalling::Bell202, true},
                      Choice{"V23Alone", Signalling::Dtmf, FskModems::V23, SimSignalling::V23, true},
                      Choice{"V23AloneStillHearsDtmf", Signalling::Dtmf, FskModems::V23, SimSignalling::Dtmf, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that only rings gives one ring a burst and nothing else, clean or under a quiet line's
// noise, where frames of a burst fall on either side of the in-band gate, at the window's and the
// widest settings with every receiver on. Then a caller ID right after the ringing is still whole.
struct RingingCase {
    const char* name;
    Signalling signalling;
    int thresholdDbm0;
    bool noisy;
};
class RingingOnly : public ::testing::TestWithParam<RingingCase> {};

TEST_P(RingingOnly, GivesRingsAndNothingElse)
{
    const RingingCase& c = GetParam();
    ReceiverSettings s;
    s.signalling = c.signalling;
    s.thresholdDbm0 = c.thresholdDbm0;
    s.twist1Db = s.twist2Db = 10;
    s.fsk = true;
    Samples line;
    for (int burst = 0; burst < 6; ++burst)
        line = concat({line, synthesizeRingBurst(1.0), silence(4.0)});
    const SimSignalling sent = c.signalling == Signalling::Mfp ? SimSignalling::Mfp : SimSignalling::Dtmf;
    const Samples after = concat({callerId(sent, "2155550000"), callerId(SimSignalling::V23, "2155550001")});
    Samples all = concat({line, after});
    if (c.noisy)
        addNoise(all, 50, -10, 11);
    const Decoded r = run(all, s);
    EXPECT_EQ(r.ofKind(PortEvent::Kind::Ring).size(), 6u);
    const auto ids = r.ofKind(PortEvent::Kind::CallerId);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].callerId.number, "2155550000");
    EXPECT_EQ(ids[1].callerId.number, "2155550001");
    EXPECT_GT(ids[0].samplePosition, static_cast<std::int64_t>(line.size()));
    EXPECT_EQ(r.stats.droppedMessages, 0u);
    EXPECT_EQ(r.stats.badChecksums, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, RingingOnly,
                         ::testing::Values(RingingCase{"DtmfDefault", Signalling::Dtmf, -30, false},
                                           RingingCase{"DtmfDefaultNoisy", Signalling::Dtmf, -30, true},
                                           RingingCase{"DtmfWideNoisy", Signalling::Dtmf, -48, true},
                                           RingingCase{"MfpWide", Signalling::Mfp, -48, false},
                                           RingingCase{"MfpWideNoisy", Signalling::Mfp, -48, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller ID that starts while the ring is still on, or right after it, anywhere in a frame: the
// frames that hold both pass the in-band gate, at the weakest level the threshold takes, on a
// digital line and under a quiet line's noise.
struct OnTheRingCase {
    const char* name;
    SimSignalling sent;
    int thresholdDbm0;
};
class OnTheRing : public ::testing::TestWithParam<OnTheRingCase> {};

TEST_P(OnTheRing, CallerIdIsWhole)
{
    const OnTheRingCase& c = GetParam();
    ReceiverSettings s;
    s.thresholdDbm0 = c.thresholdDbm0;
    s.fsk = c.sent != SimSignalling::Dtmf;
    Impairments imp;
    imp.levelDbm0 = c.thresholdDbm0;
    const Samples id = callerId(c.sent, "2155550000", AbsenceReason::None, {}, FskFormat::Mdmf, imp);
    const Samples ring = concat({silence(0.5), synthesizeRingBurst(1.0), silence(0.5)});
    const auto ringEnd = static_cast<std::int64_t>(secondsToSamples(1.5));
    for (bool noisy : {false, true}) {
        for (std::int64_t start : {ringEnd - msToSamples(40) - 13, ringEnd - 41, ringEnd, ringEnd + 79}) {
            const Samples placed = concat({Samples(static_cast<std::size_t>(start)), id});
            Samples line = ring;
            line.resize(placed.size());
            line = mix(line, placed);
            if (noisy)
                addNoise(line, 50, -10, 5);
            const Decoded r = run(line, s);
            const auto ids = r.ofKind(PortEvent::Kind::CallerId);
            ASSERT_EQ(ids.size(), 1u) << "start " << start - ringEnd << (noisy ? ", noisy" : "");
            EXPECT_EQ(ids[0].callerId.number, "2155550000") << "start " << start - ringEnd << (noisy ? ", noisy" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signallings, OnTheRing,
                         ::testing::Values(OnTheRingCase{"Dtmf", SimSignalling::Dtmf, -30},
                                           OnTheRingCase{"DtmfWide", SimSignalling::Dtmf, -40},
                                           OnTheRingCase{"Bell202", SimSignalling::Bell202, -30},
                                           OnTheRingCase{"V23Wide", SimSignalling::V23, -40}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a wide threshold the MF receiver rests on frames under its own floor (r2_mf_rx hears
// nothing under -36.5 dBm0) that the threshold's floor would still count as sound: a line's noise
// between the two. The weakest MF caller ID it takes is still whole wherever in a frame it starts.
TEST(PortReceiver, MfUnderAWideThresholdRestsInNoiseAndKeepsTheWeakestCallerId)
{
    ReceiverSettings s;
    s.signalling = Signalling::Mfp;
    s.thresholdDbm0 = -48;
    Impairments imp;
    imp.levelDbm0 = -36;
    const Samples id = callerId(SimSignalling::Mfp, "2155550000", AbsenceReason::None, {}, FskFormat::Mdmf, imp);
    for (int offset : {0, 1, 13, 40, 66, 79}) {
        const Samples line = concat({Samples(static_cast<std::size_t>(4000 + offset)), id, silence(0.5)});
        const Decoded r = run(mix(line, whiteNoise(static_cast<double>(line.size()) / kSampleRate, -50, 3)), s);
        const auto ids = r.ofKind(PortEvent::Kind::CallerId);
        ASSERT_EQ(ids.size(), 1u) << "offset " << offset;
        EXPECT_EQ(ids[0].callerId.number, "2155550000") << "offset " << offset;
        EXPECT_EQ(r.stats.droppedMessages, 0u) << "offset " << offset;
    }
}

TEST(PortReceiver, CountsSamplesAndReportsPositionsAfterTheSignal)
{
    std::vector<PortEvent> events;
    PortReceiver rx({}, [&](const PortEvent& e) { events.push_back(e); });
    const Samples signal = concat({silence(0.25), callerId(SimSignalling::Dtmf, "1133")});
    rx.process(signal.data(), signal.size());
    EXPECT_EQ(rx.samplesProcessed(), static_cast<std::int64_t>(signal.size()));
    ASSERT_EQ(events.size(), 1u);
    // Recognised on the terminator: after its start, no later than 30 ms after the signal.
    const std::int64_t terminatorStart = 2000 + 5 * (kDtmfToneMs + kDtmfGapMs) * 8;
    EXPECT_GT(events[0].samplePosition, terminatorStart);
    EXPECT_LE(events[0].samplePosition, static_cast<std::int64_t>(signal.size()) + 240);
}

TEST(PortReceiver, SettingsChangeBetweenBlocks)
{
    std::vector<PortEvent> events;
    ReceiverSettings s;
    PortReceiver rx(s, [&](const PortEvent& e) { events.push_back(e); });
    auto feed = [&rx](const Samples& x) { rx.process(x.data(), x.size()); };

    Impairments quiet;
    quiet.levelDbm0 = -25;
    using S = SimSignalling;
    feed(concat({callerId(S::Dtmf, "1111"), silence(0.2)}));
    s.signalling = Signalling::Mfp;
    rx.setSettings(s);
    feed(concat({callerId(S::Dtmf, "2222"), callerId(S::Mfp, "3333"), silence(0.2)}));
    s.fsk = true;
    rx.setSettings(s);
    feed(concat({callerId(S::Bell202, "4444"), silence(0.2)}));
    s.thresholdDbm0 = -20;
    rx.setSettings(s);
    feed(concat({callerId(S::Mfp, "5555", AbsenceReason::None, {}, FskFormat::Mdmf, quiet),
                 callerId(S::V23, "6666", AbsenceReason::None, {}, FskFormat::Mdmf, quiet), silence(0.2)}));
    s.signalling = Signalling::Dtmf;
    s.fsk = false;
    s.thresholdDbm0 = -30;
    rx.setSettings(s);
    feed(concat({callerId(S::V23, "8888"), callerId(S::Dtmf, "7777"), silence(0.2)}));

    std::vector<std::string> numbers;
    for (const auto& e : events)
        numbers.push_back(e.callerId.number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1111", "3333", "4444", "7777"}));
    EXPECT_EQ(rx.settings().signalling, Signalling::Dtmf);
}

TEST(PortReceiver, CallbackMayChangeSettings)
{
    ReceiverSettings s;
    std::vector<std::string> numbers;
    PortReceiver* self = nullptr;
    PortReceiver rx(s, [&](const PortEvent& e) {
        numbers.push_back(e.callerId.number);
        ReceiverSettings next = self->settings();
        next.signalling = Signalling::Mfp;
        self->setSettings(next);
    });
    self = &rx;
    const Samples x =
        concat({callerId(SimSignalling::Dtmf, "1111"), callerId(SimSignalling::Mfp, "2222"), silence(0.3)});
    rx.process(x.data(), x.size());
    EXPECT_EQ(numbers, (std::vector<std::string>{"1111", "2222"}));
}

// After warmUp, receivers on separate threads share nothing and decode alike.
TEST(PortReceiver, ReceiversOnThreadsDecodeAlike)
{
    PortReceiver::warmUp();
    ReceiverSettings s;
    s.fsk = true;
    const Samples signal = call();
    std::vector<Decoded> runs(4);
    std::vector<std::thread> threads;
    for (auto& r : runs)
        threads.emplace_back([&r, &signal, &s] { r = run(signal, s, 160); });
    for (auto& t : threads)
        t.join();
    for (const Decoded& r : runs) {
        ASSERT_EQ(r.events.size(), 4u);
        EXPECT_EQ(r.events[0].callerId.number, "1133224455");
        EXPECT_EQ(r.events[3].callerId.number, "2155550000");
    }
}

}  // namespace
}  // namespace bina::dsp::test
