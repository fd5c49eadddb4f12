// spandsp's receivers rest outside a signal and are restarted where they would have been: what
// they give after the restart must be what they give when they never stop.

#include "dsp/frame_power.h"
#include "dsp/spandsp_private.h"
#include "signals.h"

#include <gtest/gtest.h>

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

void keepBit(void* user, int bit) { static_cast<std::vector<int>*>(user)->push_back(bit); }

// Every bit and carrier change of fsk_rx from `from` on; restarted there (and given the two frames
// before it) or run from the start.
std::vector<int> bitsFrom(const Samples& audio, std::size_t from, int spec, bool restarted) {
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

TEST_P(FskRestart, HearsANoisyMessageAsIfItNeverStopped) {
    // A message at 4 dB SNR after an odd stretch of quiet: many bits are close calls, so a
    // correlator off by one oscillator step would decide some of them otherwise.
    const Samples message = callerId(GetParam().modem, "11987654321", AbsenceReason::None, "MARIA SOUZA");
    const Samples lead = whiteNoise(1.2371, -50, 3);
    const Samples audio = mix(concat({lead, message}), concat({lead, whiteNoise(message.size() / double(kSampleRate), -14)}));
    const std::size_t wake = lead.size() / kFrameSamples * kFrameSamples;
    const std::vector<int> heard = bitsFrom(audio, wake, GetParam().spec, false);
    ASSERT_GT(heard.size(), 500u);
    EXPECT_EQ(bitsFrom(audio, wake, GetParam().spec, true), heard);
}

INSTANTIATE_TEST_SUITE_P(Modems, FskRestart,
                         ::testing::Values(FskCase{"Bell202", S::Bell202, FSK_BELL202}, FskCase{"V23", S::V23, FSK_V23CH1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bina::dsp::test
