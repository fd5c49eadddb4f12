#include "fsk_carrier_gate.h"

#include "detection_limits.h"
#include "frame_power.h"

namespace bina::dsp {
namespace {

// Bell 202 1200/2200 Hz, V.23 1300/2100 Hz.
BandPass fskBand()
{
    return {1000, 2400, {1200, 1300, 2100, 2200}};
}

constexpr float kCarrierHysteresisDb = 3.0f;

}  // namespace

FskCarrierGate::FskCarrierGate() : band_(fskBand()) {}

void FskCarrierGate::reset()
{
    band_ = fskBand();
    carrier_ = false;
}

void FskCarrierGate::applySettings(const ReceiverSettings& settings)
{
    const int cutoff = effectiveThresholdDbm0(settings.thresholdDbm0);
    if (cutoff == cutoff_)
        return;
    const float level = static_cast<float>(cutoff) - kFskCutoffMarginDb;
    carrierOn_ = meanSquareAtDbm0(level) * kFrameSamples;
    carrierOff_ = meanSquareAtDbm0(level - kCarrierHysteresisDb) * kFrameSamples;
    cutoff_ = cutoff;
}

const std::int16_t* FskCarrierGate::frame(const std::int16_t* samples, int count, FrameSound sound)
{
    samples = band_.frame(samples, count, sound);
    const float energy = sound == FrameSound::InBand ? static_cast<float>(frameEnergy(samples, count)) : 0.0f;
    carrier_ = energy >= (carrier_ ? carrierOff_ : carrierOn_);
    return samples;
}

}  // namespace bina::dsp
