#include "signals.h"

#include "dsp/spandsp_private.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bina::dsp::test {
namespace {

std::int16_t saturate(double v)
{
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

double amplitudeAtDbm0(double dbm0)
{
    return 32768.0 * std::pow(10.0, (dbm0 - DBM0_MAX_SINE_POWER) / 20.0);
}

}  // namespace

Samples callerId(SimSignalling signalling, const std::string& number, AbsenceReason reason, const std::string& name,
                 FskFormat format, Impairments impairments)
{
    CallSpec spec;
    spec.signalling = signalling;
    spec.fskFormat = format;
    spec.number = number;
    spec.name = name;
    spec.reason = reason;
    spec.impairments = impairments;
    return synthesizeCallerId(spec);
}

std::vector<PacedSymbol> paced(const std::string& symbols, int onMs, int offMs)
{
    std::vector<PacedSymbol> out;
    for (char c : symbols)
        out.push_back({c, onMs, offMs});
    return out;
}

Samples dtmfPaced(const std::vector<PacedSymbol>& digits)
{
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, -10, 0);
    Samples out;
    for (const PacedSymbol& d : digits) {
        // One digit at a time, so each takes the timing set just before it.
        dtmf_tx_set_timing(tx, d.onMs, d.offMs);
        const char digit[2] = {d.symbol, 0};
        dtmf_tx_put(tx, digit, 1);
        Samples chunk(secondsToSamples((d.onMs + d.offMs) / 1000.0), 0);
        dtmf_tx(tx, chunk.data(), static_cast<int>(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    dtmf_tx_free(tx);
    return out;
}

Samples dtmfDigits(const std::string& digits)
{
    return dtmfPaced(paced(digits, kDtmfToneMs, kDtmfGapMs));
}

Samples mfPaced(const std::vector<PacedSymbol>& signals)
{
    r2_mf_tx_state_t* tx = r2_mf_tx_init(nullptr, 1);
    Samples out;
    for (const PacedSymbol& s : signals) {
        const std::size_t toneSamples = secondsToSamples(s.onMs / 1000.0);
        Samples chunk(toneSamples + secondsToSamples(s.offMs / 1000.0), 0);
        r2_mf_tx_put(tx, s.symbol);
        r2_mf_tx(tx, chunk.data(), static_cast<int>(toneSamples));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    r2_mf_tx_free(tx);
    return out;
}

Samples mfSignals(const std::string& signals)
{
    return mfPaced(paced(signals, kMfpToneMs, kMfpGapMs));
}

namespace {

// The message as adsi_tx sends it, the bits of `flip` turned over in the checksum it appends.
Samples fskFlipped(SimSignalling modem, const std::vector<std::uint8_t>& msg, std::uint8_t flip)
{
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, modem == SimSignalling::V23 ? ADSI_STANDARD_CLIP : ADSI_STANDARD_CLASS);
    Samples out;
    if (adsi_tx_put_message(tx, msg.data(), static_cast<int>(msg.size())) > 0) {
        spandsp::queuedMessage(tx).back() ^= flip;
        // adsi_tx gives fewer samples than asked once the message is out; 255 bytes take 2.7 s.
        constexpr int kBlock = 800;
        for (int n = kBlock; n == kBlock && out.size() < secondsToSamples(4.0);) {
            out.resize(out.size() + kBlock);
            n = adsi_tx(tx, out.data() + out.size() - kBlock, kBlock);
            out.resize(out.size() - kBlock + static_cast<std::size_t>(n));
        }
    }
    adsi_tx_free(tx);
    return out;
}

}  // namespace

Samples fskBadChecksum(SimSignalling modem, const std::string& number, std::uint8_t flip)
{
    std::vector<std::uint8_t> msg(4 + number.size());
    msg[0] = CLIP_MDMF_CALLERID;
    msg[2] = CLIP_CALLER_NUMBER;
    msg[3] = static_cast<std::uint8_t>(number.size());
    std::copy(number.begin(), number.end(), msg.begin() + 4);
    return fskWithBadChecksum(modem, msg, flip);
}

Samples fskWithBadChecksum(SimSignalling modem, const std::vector<std::uint8_t>& msg, std::uint8_t flip)
{
    return fskFlipped(modem, msg, flip);
}

Samples fskMessage(SimSignalling modem, const std::vector<std::uint8_t>& msg, bool goodChecksum)
{
    return fskFlipped(modem, msg, goodChecksum ? 0 : 0x5A);
}

Samples tone(double seconds, double levelDbm0, double hz)
{
    Samples out(secondsToSamples(seconds));
    const double a = amplitudeAtDbm0(levelDbm0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = saturate(a * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kSampleRate));
    return out;
}

Samples whiteNoise(double seconds, double levelDbm0, std::uint32_t seed)
{
    Samples out = silence(seconds);
    addNoise(out, 0, levelDbm0, seed);
    return out;
}

Samples speechLike(double seconds, double levelDbm0, double pitchHz)
{
    Samples out(secondsToSamples(seconds));
    const double a = amplitudeAtDbm0(levelDbm0);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double pitch = pitchHz * (1 + 0.3 * std::sin(2 * std::numbers::pi * 0.7 * t));
        phase += 2 * std::numbers::pi * pitch / kSampleRate;
        const double f1 = 500 + 200 * std::sin(2 * std::numbers::pi * 1.3 * t);
        const double f2 = 1500 + 500 * std::sin(2 * std::numbers::pi * 0.9 * t);
        double v = 0;
        for (int h = 1; h * pitch < 3400; ++h) {
            const double f = h * pitch;
            v +=
                (1 / (1 + std::pow((f - f1) / 150, 2)) + 0.5 / (1 + std::pow((f - f2) / 200, 2))) * std::sin(h * phase);
        }
        const double syllable = 0.5 * (1 - std::cos(2 * std::numbers::pi * 4 * t));
        out[i] = saturate(a * 0.5 * v * syllable);
    }
    return out;
}

Samples concat(std::initializer_list<Samples> parts)
{
    Samples out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Samples mix(Samples a, const Samples& b)
{
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        a[i] = saturate(static_cast<double>(a[i]) + b[i]);
    return a;
}

// Japanese caller ID as NTT lays it out, written here octet by octet.
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kDle = 0x10;

std::uint8_t parity(std::uint8_t c)
{
    int ones = 0;
    for (int b = 0; b < 7; ++b)
        ones += (c >> b) & 1;
    return static_cast<std::uint8_t>((c & 0x7F) | (ones % 2 ? 0x80 : 0));
}

// x^16 + x^12 + x^5 + 1 on the bits in the order they go down the line (least significant
// first), from 0.
std::uint16_t crc16(const Bytes& bytes)
{
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        for (int b = 0; b < 8; ++b) {
            const bool feedback = ((crc ^ (byte >> b)) & 1) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (feedback)
                crc ^= 0x8408;
        }
    }
    return crc;
}

}  // namespace

std::vector<std::uint8_t> jclipFrame(const std::vector<JclipParameter>& parameters, JclipCrc crcOver)
{
    Bytes information;
    for (const JclipParameter& p : parameters) {
        information.push_back(p.type);
        information.push_back(static_cast<std::uint8_t>(p.value.size()));
        information.insert(information.end(), p.value.begin(), p.value.end());
    }
    Bytes text{0x40, static_cast<std::uint8_t>(information.size())};
    text.insert(text.end(), information.begin(), information.end());

    Bytes sent{kDle, 0x01, 0x07, kDle, 0x02};
    Bytes undoubled = sent;
    for (std::uint8_t c : text) {
        sent.push_back(c);
        undoubled.push_back(c);
        if (c == kDle)
            sent.push_back(c);
    }
    for (Bytes* b : {&sent, &undoubled}) {
        b->push_back(kDle);
        b->push_back(0x03);
        for (std::uint8_t& c : *b)
            c = parity(c);
    }
    // From the header (after DLE SOH) through ETX.
    std::uint16_t crc = crc16(Bytes(sent.begin() + 2, sent.end()));
    if (crcOver == JclipCrc::WithoutDoubledDles)
        crc = crc16(Bytes(undoubled.begin() + 2, undoubled.end()));
    else if (crcOver == JclipCrc::Wrong)
        crc ^= 0x1234;
    sent.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    sent.push_back(static_cast<std::uint8_t>(crc >> 8));
    return sent;
}

namespace {

// The mark signal, then each character as start bit, 8 bits and stopBits stop bits, then marks.
struct LineBits {
    std::vector<int> bits;
    std::size_t next = 0;
    static int get(void* user)
    {
        auto* self = static_cast<LineBits*>(user);
        return self->next < self->bits.size() ? self->bits[self->next++] : SIG_STATUS_END_OF_DATA;
    }
};

}  // namespace

Samples v23Characters(const std::vector<std::uint8_t>& characters, int stopBits)
{
    LineBits line;
    line.bits.assign(80, 1);
    for (std::uint8_t c : characters) {
        line.bits.push_back(0);
        for (int b = 0; b < 8; ++b)
            line.bits.push_back((c >> b) & 1);
        line.bits.insert(line.bits.end(), static_cast<std::size_t>(stopBits), 1);
    }
    line.bits.insert(line.bits.end(), 10, 1);
    fsk_tx_state_t* tx = fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], &LineBits::get, &line);
    fsk_tx_power(tx, -13.0f);
    const std::size_t total = line.bits.size() * kSampleRate / 1200 + 1;
    Samples out(total);
    const int n = fsk_tx(tx, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    fsk_tx_free(tx);
    return out;
}

Samples nttCall(const std::vector<std::uint8_t>& frame, int carBursts, int rings)
{
    Samples out = silence(0.3);
    for (int i = 0; i < carBursts; ++i)
        out = concat({out, tone(0.5, -5, 16), silence(0.5)});
    out = concat({out, v23Characters(frame), silence(0.5)});
    for (int i = 0; i < rings; ++i)
        out = concat({out, tone(1.0, -5, 16), silence(2.0)});
    return out;
}

}  // namespace bina::dsp::test
