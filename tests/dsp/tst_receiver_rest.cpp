// spandsp's receivers rest outside a signal and are restarted where they would have been: what
// they give after the restart must be what they give when they never stop.

#include "dsp/block_rest.h"
#include "dsp/frame_power.h"
#include "dsp/spandsp_private.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bina::dsp::test {
namespace {

using S = SimSignalling;

struct FskCase {
    const char* name;
    S modem;
    int spec;
};

class FskRestart : public ::testing::TestWithParam<FskCase> {};

void keepBit(void* user, int bit)
{
    static_cast<std::vector<int>*>(user)->push_back(bit);
}

// Every bit and carrier change of fsk_rx from `from` on; restarted there (and given the two frames
// before it) or run from the start.
std::vector<int> bitsFrom(const Samples& audio, std::size_t from, int spec, bool restarted)
{
    std::vector<int> bits;
    fsk_rx_state_t* rx = fsk_rx_init(nullptr, &preset_fsk_specs[spec], FSK_FRAME_MODE_ASYNC, keepBit, &bits);
    fsk_rx_signal_cutoff(rx, -31.0f);
    const std::size_t lead = 2 * kFrameSamples;
    std::size_t at = restarted ? from - lead : 0;
    if (restarted)
        spandsp::skipAhead(rx, static_cast<std::int64_t>(at));
    for (; at < audio.size(); at += kFrameSamples) {
        if (at == from)
            bits.clear();
        fsk_rx(rx, audio.data() + at, static_cast<int>(std::min<std::size_t>(kFrameSamples, audio.size() - at)));
    }
    fsk_rx_free(rx);
    return bits;
}

TEST_P(FskRestart, HearsANoisyMessageAsIfItNeverStopped)
{
    // A message at 4 dB SNR after an odd stretch of quiet: many bits are close calls, so a
    // correlator off by one oscillator step would decide some of them otherwise.
    const Samples message = callerId(GetParam().modem, "11987654321", AbsenceReason::None, "MARIA SOUZA");
    const Samples lead = whiteNoise(1.2371, -50, 3);
    const Samples audio =
        mix(concat({lead, message}), concat({lead, whiteNoise(message.size() / double(kSampleRate), -14)}));
    const std::size_t wake = lead.size() / kFrameSamples * kFrameSamples;
    const std::vector<int> heard = bitsFrom(audio, wake, GetParam().spec, false);
    ASSERT_GT(heard.size(), 500u);
    EXPECT_EQ(bitsFrom(audio, wake, GetParam().spec, true), heard);
}

INSTANTIATE_TEST_SUITE_P(Modems, FskRestart,
                         ::testing::Values(FskCase{"Bell202", S::Bell202, FSK_BELL202},
                                           FskCase{"V23", S::V23, FSK_V23CH1}),
                         [](const auto& info) { return std::string(info.param.name); });

// dtmf_rx and r2_mf_rx resting on quiet frames: what each block gives, and where, is what a
// receiver that heard everything gives.
struct Judged {
    int value;
    std::int64_t position;
    bool operator==(const Judged&) const = default;
};

struct BlockReceiver {
    virtual ~BlockReceiver() = default;
    virtual void restart() = 0;
    virtual int phase() const = 0;
    virtual bool atRest() const = 0;
    // Up to the end of the current block at most; the block's result when it ends there, else -1.
    virtual int hear(const std::int16_t* samples, int count) = 0;
    virtual int block() const = 0;
};

struct Dtmf : BlockReceiver {
    Dtmf() : rx(dtmf_rx_init(nullptr, &Dtmf::digits, this)) {}
    ~Dtmf() override { dtmf_rx_free(rx); }
    static void digits(void* user, const char* d, int n)
    {
        auto* self = static_cast<Dtmf*>(user);
        for (int i = 0; i < n; ++i)
            self->declared = d[i];
    }
    void restart() override { dtmf_rx_init(rx, &Dtmf::digits, this); }
    int phase() const override { return spandsp::blockPhase(rx); }
    bool atRest() const override { return spandsp::atRest(rx); }
    int hear(const std::int16_t* samples, int count) override
    {
        declared = 0;
        dtmf_rx(rx, samples, count);
        return phase() == 0 ? declared : -1;
    }
    int block() const override { return 102; }
    dtmf_rx_state_t* rx;
    int declared = 0;
};

struct Mf : BlockReceiver {
    Mf() : rx(r2_mf_rx_init(nullptr, 1, nullptr, nullptr)) {}
    ~Mf() override { r2_mf_rx_free(rx); }
    void restart() override { r2_mf_rx_init(rx, 1, nullptr, nullptr); }
    int phase() const override { return spandsp::blockPhase(rx); }
    // It judges each block afresh; the chain's receiver rests once a block heard nothing.
    bool atRest() const override { return r2_mf_rx_get(rx) == 0; }
    int hear(const std::int16_t* samples, int count) override
    {
        r2_mf_rx(rx, samples, count);
        return phase() == 0 ? r2_mf_rx_get(rx) : -1;
    }
    int block() const override { return 133; }
    r2_mf_rx_state_t* rx;
};

// Every change of the blocks' results (DTMF: a digit declared, MF: the signal heard, or nothing)
// with the position of the block's end; quiet frames are skipped through BlockRest when `rests`.
std::vector<Judged> judge(BlockReceiver& rx, const Samples& audio, bool rests, int* skipped)
{
    std::vector<Judged> out;
    BlockRest rest(rx.block());
    // The chain's gate at its default threshold (-30 dBm0, less the DTMF margin and 6 dB).
    const auto quietUnder = static_cast<std::int64_t>(meanSquareAtDbm0(-38) * kFrameSamples);
    const auto hear = [&](const std::int16_t* s, int n, std::int64_t end) {
        for (int done = 0; done < n;) {
            const int piece = std::min(n - done, rx.block() - rx.phase());
            done += piece;
            const int v = rx.hear(s + done - piece, piece);
            if (v >= 0 && v != (out.empty() ? 0 : out.back().value))
                out.push_back({v, end - (n - done)});
        }
    };
    for (std::size_t at = 0; at + kFrameSamples <= audio.size(); at += kFrameSamples) {
        const std::int16_t* frame = audio.data() + at;
        const auto end = static_cast<std::int64_t>(at + kFrameSamples);
        const bool quiet = rests && frameEnergy(frame, kFrameSamples) < quietUnder;
        bool heard = false;
        rest.frame(
            frame, kFrameSamples, end, quiet, rx.atRest(), rx.phase(), [&] { rx.restart(); },
            [&](const std::int16_t* s, int n, std::int64_t at) {
                heard = heard || at == end;
                hear(s, n, at);
            });
        *skipped += !heard;
    }
    return out;
}

struct RestCase {
    const char* name;
    bool mf;
    Samples (*signal)();
};

class BlockRestCases : public ::testing::TestWithParam<RestCase> {};

TEST_P(BlockRestCases, JudgeTheSameBlocksAsAReceiverThatNeverRests)
{
    // Every phase of the block against the frames, and quiet between the tones long enough to rest.
    for (int lead = 0; lead < 140; lead += 7) {
        const Samples tones = GetParam().signal();
        const Samples audio = mix(concat({Samples(4000 + lead), tones, silence(0.5)}),
                                  whiteNoise(0.5 + (4000.0 + lead + tones.size()) / kSampleRate, -50, 5));
        std::unique_ptr<BlockReceiver> always =
            GetParam().mf ? std::unique_ptr<BlockReceiver>(new Mf) : std::make_unique<Dtmf>();
        std::unique_ptr<BlockReceiver> resting =
            GetParam().mf ? std::unique_ptr<BlockReceiver>(new Mf) : std::make_unique<Dtmf>();
        int skipped = 0, none = 0;
        const std::vector<Judged> heard = judge(*always, audio, false, &none);
        ASSERT_GT(heard.size(), 8u);
        EXPECT_EQ(judge(*resting, audio, true, &skipped), heard) << "lead " << lead;
        EXPECT_GT(skipped, static_cast<int>(audio.size() / kFrameSamples / 2)) << "lead " << lead;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, BlockRestCases,
    ::testing::Values(RestCase{"DtmfBackToBack", false, [] { return dtmfDigits("A11987654321C"); }},
                      RestCase{"DtmfApart", false, [] { return dtmfPaced(paced("A1234567890C", 45, 150)); }},
                      RestCase{"MfApart", true, [] { return mfPaced(paced("D11987654321F", 60, 120)); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bina::dsp::test
