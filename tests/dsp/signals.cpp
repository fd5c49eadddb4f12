#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include "signals.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bina::dsp::test {
namespace {

std::size_t samplesOf(double seconds) { return static_cast<std::size_t>(seconds * kSampleRate); }

double amplitudeAtDbm0(double dbm0) { return 32768.0 * std::pow(10.0, (dbm0 - DBM0_MAX_SINE_POWER) / 20.0); }

std::int16_t saturate(double v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)); }

}  // namespace

Samples silence(double seconds) { return Samples(samplesOf(seconds), 0); }

Samples dtmf(const std::string& digits, double lowLevelDbm0, int twistDb) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, static_cast<int>(lowLevelDbm0), twistDb);
    dtmf_tx_set_timing(tx, kDtmfToneMs, kDtmfGapMs);
    dtmf_tx_put(tx, digits.c_str(), -1);
    Samples out(samplesOf(0.15 * digits.size() + 0.2));
    const int n = dtmf_tx(tx, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    dtmf_tx_free(tx);
    return out;
}

Samples mfp(const std::string& signals, double levelDbm0) {
    r2_mf_tx_state_t* tx = r2_mf_tx_init(nullptr, 1);
    const std::size_t tone = samplesOf(kMfpToneMs / 1000.0);
    const std::size_t gap = samplesOf(kMfpGapMs / 1000.0);
    Samples out;
    for (char c : signals) {
        Samples chunk(tone + gap, 0);
        r2_mf_tx_put(tx, c);
        r2_mf_tx(tx, chunk.data(), static_cast<int>(tone));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    r2_mf_tx_free(tx);
    // spandsp sends each tone at -11 dBm0.
    const double gain = std::pow(10.0, (levelDbm0 + 11.0) / 20.0);
    for (auto& s : out)
        s = saturate(s * gain);
    return out;
}

Samples fsk(Modem modem, std::uint8_t messageType, const std::vector<FskField>& fields, double levelDbm0,
            bool corruptChecksum) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, modem == Modem::Bell202 ? ADSI_STANDARD_CLASS : ADSI_STANDARD_CLIP);
    fsk_tx_power(&tx->fsktx, static_cast<float>(levelDbm0));
    std::uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, messageType, nullptr, 0);
    for (const auto& f : fields)
        len = adsi_add_field(tx, msg, len, f.type, reinterpret_cast<const std::uint8_t*>(f.body.data()),
                             static_cast<int>(f.body.size()));
    adsi_tx_put_message(tx, msg, len);
    if (corruptChecksum)
        tx->msg[tx->msg_len - 1] ^= 0x5A;
    Samples out(samplesOf(2.0));
    const int n = adsi_tx(tx, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    adsi_tx_free(tx);
    return out;
}

Samples ringBurst(double seconds, double levelDbm0, double hz) {
    Samples out(samplesOf(seconds));
    const double a = amplitudeAtDbm0(levelDbm0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = saturate(a * std::sin(2 * std::numbers::pi * hz * i / kSampleRate));
    return out;
}

Samples whiteNoise(double seconds, double levelDbm0, int seed) {
    awgn_state_t* noise = awgn_init_dbm0(nullptr, seed, static_cast<float>(levelDbm0));
    Samples out(samplesOf(seconds));
    for (auto& s : out)
        s = awgn(noise);
    awgn_free(noise);
    return out;
}

Samples speechLike(double seconds, double levelDbm0) {
    Samples out(samplesOf(seconds));
    const double a = amplitudeAtDbm0(levelDbm0);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double pitch = 150 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / kSampleRate;
        const double f1 = 500 + 200 * std::sin(2 * std::numbers::pi * 1.3 * t);
        const double f2 = 1500 + 500 * std::sin(2 * std::numbers::pi * 0.9 * t);
        double v = 0;
        for (int h = 1; h * pitch < 3400; ++h) {
            const double f = h * pitch;
            const double w = 1 / (1 + std::pow((f - f1) / 150, 2)) + 0.5 / (1 + std::pow((f - f2) / 200, 2));
            v += w * std::sin(h * phase);
        }
        const double syllable = 0.5 * (1 - std::cos(2 * std::numbers::pi * 4 * t));
        out[i] = saturate(a * 0.5 * v * syllable);
    }
    return out;
}

Samples concat(std::initializer_list<Samples> parts) {
    Samples out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace bina::dsp::test
