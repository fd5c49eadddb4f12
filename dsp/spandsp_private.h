#pragma once

// Every read or write of spandsp's private structures, in one place. The chain follows spandsp's
// block counters, rests its receivers and restarts them where they would have been, listens in on
// adsi_rx's framing, and the simulator sets its transmitters' gains finer than their API allows.
// None of that is part of spandsp's API, so it holds only for the release it was written against:
// spandsp 0.0.6 (Debian 12). Before building on another release, check each field used here
// against its private/*.h and its sources, then change the release below.

#include <spandsp.h>
#include <spandsp/expose.h>
#include <spandsp/version.h>

#include <cstddef>
#include <cstdint>
#include <span>

#if !defined(SPANDSP_RELEASE_DATE) || SPANDSP_RELEASE_DATE != 20110122
#error                                                                                                                 \
    "dsp/spandsp_private.h was written for the private structures of spandsp 0.0.6 (release 20110122): check every field it uses against the installed spandsp, then update this check"
#endif

namespace bina::dsp::spandsp {

// dtmf_rx and r2_mf_rx judge fixed blocks (102 and 133 samples): how far into the current one
// they are.
inline int blockPhase(const dtmf_rx_state_t* rx)
{
    return rx->current_sample;
}
inline int blockPhase(const r2_mf_rx_state_t* rx)
{
    return rx->current_sample;
}

// No tone in the last block judged, none being confirmed and no digit waiting to be handed out:
// what dtmf_rx_init leaves, apart from the block counter.
inline bool atRest(const dtmf_rx_state_t* rx)
{
    return rx->last_hit == 0 && rx->in_digit == 0 && rx->current_digits == 0;
}

// The FSK demodulator inside an adsi_rx.
inline fsk_rx_state_t* demodulator(adsi_rx_state_t* rx)
{
    return &rx->fskrx;
}

// Where the demodulator hands its bits (adsi_rx's framing), so a caller can sit in between.
struct BitSink {
    put_bit_func_t put;
    void* user;
};
inline BitSink bitSink(const fsk_rx_state_t* rx)
{
    return {rx->put_bit, rx->put_bit_user_data};
}

// The demodulator's own carrier detection says a signal is there.
inline bool carrier(const fsk_rx_state_t* rx)
{
    return rx->signal_present > 0;
}

// A fresh demodulator's tone oscillators and correlation window set to where `samples` samples
// since its start had put them (fsk_rx steps both by one each sample, whatever the signal), so a
// receiver restarted after a rest correlates exactly as one that never stopped.
inline void skipAhead(fsk_rx_state_t* rx, std::int64_t samples)
{
    const auto n = static_cast<std::uint64_t>(samples);
    for (int j = 0; j < 2; ++j)
        rx->phase_acc[j] =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(rx->phase_rate[j])) * n);
    rx->buf_ptr = static_cast<int>(n % static_cast<std::uint64_t>(rx->correlation_span));
}

// adsi_rx's framing of the current message: bits into the current character (0 = waiting for a
// start bit), characters kept so far (type, length, body, checksum).
struct AdsiFraming {
    int bitPosition;
    std::span<const std::uint8_t> message;
};
inline AdsiFraming framing(const adsi_rx_state_t* rx)
{
    return {rx->bit_pos, {rx->msg, static_cast<std::size_t>(rx->msg_len)}};
}

// adsi_next_field wants a receiver only for its standard.
inline int nextField(int standard, const std::uint8_t* msg, int len, int pos, std::uint8_t* type,
                     const std::uint8_t** body, int* bodyLen)
{
    adsi_rx_state_t state{};
    state.standard = standard;
    return adsi_next_field(&state, msg, len, pos, type, body, bodyLen);
}

// Transmitters of the simulator and the tests.
inline fsk_tx_state_t* modulator(adsi_tx_state_t* tx)
{
    return &tx->fsktx;
}

// The message adsi_tx_put_message queued, checksum last.
inline std::span<std::uint8_t> queuedMessage(adsi_tx_state_t* tx)
{
    return {tx->msg, static_cast<std::size_t>(tx->msg_len)};
}

// Gains as dds_scaling_dbm0f gives them; dtmf_tx and r2_mf_tx only take whole dB.
inline void setLevels(dtmf_tx_state_t* tx, float lowGain, float highGain)
{
    tx->low_level = lowGain;
    tx->high_level = highGain;
}
// For the signal r2_mf_tx_put has just set up.
inline void setGains(r2_mf_tx_state_t* tx, float lowGain, float highGain)
{
    tone_gen_tone_descriptor_t* tones = tx->tone.tone;
    const bool firstIsLower = tones[0].phase_rate < tones[1].phase_rate;
    tones[firstIsLower ? 0 : 1].gain = lowGain;
    tones[firstIsLower ? 1 : 0].gain = highGain;
}

}  // namespace bina::dsp::spandsp
