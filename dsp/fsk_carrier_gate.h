#pragma once

#include "band_pass.h"
#include "callerid_types.h"
#include "receiver_settings.h"

#include <cstdint>

namespace bina::dsp {

// What the FSK caller-ID receivers (Bell 202 and V.23, and the Japanese one on V.23) listen
// behind: one band-pass for every modem's tones, and the carrier, the band-limited frame's power
// over the carrier cutoff (the threshold setting), on a few dB under it once it is there, like
// fsk_rx's own carrier detection. Outside the carrier the demodulators rest.
class FskCarrierGate {
public:
    FskCarrierGate();

    void applySettings(const ReceiverSettings& settings);
    void reset();
    // The frame as the receivers hear it (the filter's buffer, valid until the next call, or
    // samples); sound: whether it may hold a signal. carrier() says what it held.
    const std::int16_t* frame(const std::int16_t* samples, int count, FrameSound sound);
    bool carrier() const { return carrier_; }

private:
    BandPass band_;
    bool carrier_ = false;
    float carrierOn_ = 0, carrierOff_ = 0;  // frame energies
    int cutoff_ = 1;
};

}  // namespace bina::dsp
