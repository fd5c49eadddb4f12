#include "linesim.h"

#include "line_impairments.h"
#include "sim_messages.h"

// The transmitters take levels in whole dB only; their generators' gains are set directly.
#include "spandsp_private.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace bina::dsp {

namespace {

constexpr int kRingHz = 25;
// A line interface passes ringing heavily attenuated, but it is still the loudest thing on the line.
constexpr int kRingLevelDbm0 = -5;
constexpr double kRingOnSeconds = 1.0;
constexpr double kRingOffSeconds = 4.0;
constexpr double kLeadSeconds = 0.5;         // quiet line before the call starts
constexpr double kCallerIdGapSeconds = 0.5;  // between the caller ID and a neighbouring ring
constexpr double kTailSeconds = 0.5;         // after the last ring
constexpr int kBlock = 160;

using Samples = std::vector<std::int16_t>;

double samplesToSeconds(std::size_t n)
{
    return static_cast<double>(n) / kSampleRate;
}

void append(Samples& out, const Samples& piece)
{
    out.insert(out.end(), piece.begin(), piece.end());
}

// Tone pairs: the lower tone at the level, the upper at level + twist (as dtmf_tx_set_level has it).
// Power of such a pair:
double pairPowerDbm0(double level, double twist)
{
    return 10.0 * std::log10(std::pow(10.0, level / 10.0) + std::pow(10.0, (level + twist) / 10.0));
}

// The power of the caller-ID signal while it sounds: the reference for the SNR.
double callerIdPowerDbm0(const CallSpec& spec)
{
    const Impairments& imp = spec.impairments;
    switch (spec.signalling) {
    case SimSignalling::Dtmf:
    case SimSignalling::Mfp:
        return pairPowerDbm0(imp.levelDbm0, imp.twistDb);
    case SimSignalling::Bell202:
    case SimSignalling::V23:
        break;
    }
    return imp.levelDbm0;
}

Samples dtmfCallerId(const CallSpec& spec)
{
    const std::string digits = sim::dtmfMessage(spec);
    dtmf_tx_state_t tx;
    dtmf_tx_init(&tx);
    dtmf_tx_set_timing(&tx, kDtmfToneMs, kDtmfGapMs);
    spandsp::setLevels(&tx, dds_scaling_dbm0f(static_cast<float>(spec.impairments.levelDbm0)),
                       dds_scaling_dbm0f(static_cast<float>(spec.impairments.levelDbm0 + spec.impairments.twistDb)));
    if (dtmf_tx_put(&tx, digits.c_str(), static_cast<int>(digits.size())) != 0)
        throw std::invalid_argument("bina DTMF longo demais: " + digits);
    Samples out;
    std::int16_t block[kBlock];
    int n = 0;
    do {
        n = dtmf_tx(&tx, block, kBlock);
        out.insert(out.end(), block, block + n);
    } while (n == kBlock);
    return out;
}

Samples mfpCallerId(const CallSpec& spec)
{
    const std::string signals = sim::mfpMessage(spec);
    const float lowGain = dds_scaling_dbm0f(static_cast<float>(spec.impairments.levelDbm0));
    const float highGain = dds_scaling_dbm0f(static_cast<float>(spec.impairments.levelDbm0 + spec.impairments.twistDb));
    const std::size_t toneSamples = secondsToSamples(kMfpToneMs / 1000.0);
    const Samples gap = synthesizeSilence(kMfpGapMs / 1000.0);
    r2_mf_tx_state_t tx;
    r2_mf_tx_init(&tx, 1);
    Samples out;
    for (char signal : signals) {
        r2_mf_tx_put(&tx, signal);
        // Forward R2 signals sound until stopped (the signalling is compelled); pulse them instead.
        spandsp::setGains(&tx, lowGain, highGain);
        Samples tone(toneSamples);
        if (r2_mf_tx(&tx, tone.data(), static_cast<int>(tone.size())) != static_cast<int>(tone.size()))
            throw std::logic_error("r2_mf_tx stopped inside a signal");
        r2_mf_tx_put(&tx, 0);
        append(out, tone);
        append(out, gap);
    }
    return out;
}

struct AdsiTxFree {
    void operator()(adsi_tx_state_t* s) const { adsi_tx_free(s); }
};

Samples fskCallerId(const CallSpec& spec)
{
    const std::vector<std::uint8_t> msg = sim::fskMessage(spec);
    const int standard = spec.signalling == SimSignalling::V23 ? ADSI_STANDARD_CLIP : ADSI_STANDARD_CLASS;
    std::unique_ptr<adsi_tx_state_t, AdsiTxFree> tx(adsi_tx_init(nullptr, standard));
    if (!tx)
        throw std::runtime_error("adsi_tx_init failed");
    if (adsi_tx_put_message(tx.get(), msg.data(), static_cast<int>(msg.size())) <= 0)
        throw std::invalid_argument("o adsi_tx recusou a mensagem do bina");
    fsk_tx_power(spandsp::modulator(tx.get()), static_cast<float>(spec.impairments.levelDbm0));
    Samples out;
    std::int16_t block[kBlock];
    int n = 0;
    do {
        n = adsi_tx(tx.get(), block, kBlock);
        out.insert(out.end(), block, block + n);
    } while (n == kBlock);
    return out;
}

}  // namespace

std::vector<std::int16_t> synthesizeCallerId(const CallSpec& spec)
{
    Samples signal;
    switch (spec.signalling) {
    case SimSignalling::Dtmf:
        signal = dtmfCallerId(spec);
        break;
    case SimSignalling::Mfp:
        signal = mfpCallerId(spec);
        break;
    case SimSignalling::Bell202:
    case SimSignalling::V23:
        signal = fskCallerId(spec);
        break;
    }
    return sim::applyClockOffset(signal, spec.impairments.offsetPercent);
}

std::vector<std::int16_t> synthesizeRingBurst(double seconds)
{
    Samples out(secondsToSamples(seconds));
    if (out.empty())
        return out;
    tone_gen_descriptor_t desc;
    tone_gen_descriptor_init(&desc, kRingHz, kRingLevelDbm0, 0, 0, static_cast<int>(std::lround(seconds * 1000.0)), 0,
                             0, 0, 0);
    tone_gen_state_t gen;
    tone_gen_init(&gen, &desc);
    out.resize(static_cast<std::size_t>(tone_gen(&gen, out.data(), static_cast<int>(out.size()))));
    return out;
}

std::vector<std::int16_t> synthesizeSilence(double seconds)
{
    return Samples(secondsToSamples(seconds), 0);
}

std::vector<std::int16_t> synthesizeCall(const CallSpec& spec)
{
    const Samples ring = synthesizeRingBurst(kRingOnSeconds);
    const Samples ringOff = synthesizeSilence(kRingOffSeconds);
    const Samples callerId = synthesizeCallerId(spec);

    Samples call = synthesizeSilence(kLeadSeconds);
    for (int i = 0; i < spec.ringsBefore; ++i) {
        append(call, ring);
        if (i + 1 < spec.ringsBefore)
            append(call, ringOff);
    }
    append(call, synthesizeSilence(kCallerIdGapSeconds));
    append(call, callerId);
    // After a ring the caller ID sits in the cadence's silent period, stretched if it does not fit.
    const double used = kCallerIdGapSeconds + samplesToSeconds(callerId.size());
    append(call, synthesizeSilence(spec.ringsBefore > 0 ? std::max(kRingOffSeconds - used, kCallerIdGapSeconds)
                                                        : kCallerIdGapSeconds));
    for (int i = 0; i < spec.ringsAfter; ++i) {
        append(call, ring);
        append(call, i + 1 < spec.ringsAfter ? ringOff : synthesizeSilence(kTailSeconds));
    }

    if (spec.impairments.snrDb)
        addNoise(call, *spec.impairments.snrDb, callerIdPowerDbm0(spec), spec.impairments.seed);
    return call;
}

void addNoise(std::vector<std::int16_t>& samples, double snrDb, double referenceDbm0, std::uint32_t seed)
{
    awgn_state_t noise;
    // awgn takes a non-negative int seed.
    awgn_init_dbm0(&noise, static_cast<int>(seed & 0x3FFFFFFF), static_cast<float>(referenceDbm0 - snrDb));
    for (std::int16_t& s : samples)
        s = saturate16(static_cast<std::int32_t>(s) + awgn(&noise));
}

}  // namespace bina::dsp
