// Line audio through a port's whole receive chain: the ring detector, the DTMF receiver with its
// gap repair or the MFP receiver, and the FSK receivers, with settings changed as it runs.
// Input: four bytes of settings, then either raw 16-bit samples (settings byte 0, bit 0) or a
// script of four-byte segments: what (DTMF digit, MF signal, noise, ring), which symbol or level,
// tone and pause lengths in 5 ms steps. Whatever the audio, the chain's events stay in order,
// within the audio heard, and carry only what the window may show.
#include "chain_check.h"

#include "signals.h"

#include "dsp/port_receiver.h"

#include <algorithm>
#include <vector>

namespace {

using namespace bina::dsp;

constexpr std::size_t kMaxSamples = 20 * kSampleRate;

ReceiverSettings settingsFrom(const std::uint8_t* header)
{
    ReceiverSettings settings;
    settings.signalling = header[0] & 2 ? Signalling::Mfp : Signalling::Dtmf;
    settings.fsk = header[0] & 4;
    settings.twist1Db = header[1] % 31;
    settings.twist2Db = header[1] / 31 % 31;
    settings.thresholdDbm0 = -(header[2] % 61);
    settings.digitTimeoutMs = 100 + header[3] * 38;
    settings.ringMergeGapMs = header[3] * 40;
    settings.maxDigits = 1 + header[2] % 32;
    return settings;
}

test::Samples scripted(const std::uint8_t* data, std::size_t size)
{
    static constexpr char kDtmf[] = "0123456789*#ABCD";
    static constexpr char kMf[] = "1234567890BCDEF";
    test::Samples out;
    for (std::size_t i = 0; i + 4 <= size && out.size() < kMaxSamples; i += 4) {
        const int onMs = 5 * (data[i + 2] % 60);
        const int offMs = 5 * (data[i + 3] % 100);
        switch (data[i] % 4) {
        case 0:
            out = test::concat({out, test::dtmfPaced({{kDtmf[data[i + 1] % 16], onMs, offMs}})});
            break;
        case 1:
            out = test::concat({out, test::mfPaced({{kMf[data[i + 1] % 15], onMs, offMs}})});
            break;
        case 2:
            out = test::concat({out, test::whiteNoise((onMs + offMs) / 1000.0, -(data[i + 1] % 61), data[i + 1])});
            break;
        default:
            out = test::concat({out, synthesizeRingBurst(onMs / 1000.0), test::silence(offMs / 1000.0)});
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    ReceiverSettings settings = settingsFrom(data);
    test::Samples line;
    if (data[0] & 1) {
        const std::size_t count = std::min((size - 4) / 2, kMaxSamples);
        for (std::size_t i = 0; i < count; ++i)
            line.push_back(static_cast<std::int16_t>(data[4 + 2 * i] | data[5 + 2 * i] << 8));
    } else {
        line = scripted(data + 4, size - 4);
    }

    std::vector<PortEvent> events;
    PortReceiver receiver(settings, [&](const PortEvent& event) { events.push_back(event); });
    EventOrder order;
    // Blocks of changing size; halfway, the other signalling and FSK switched, as the window may.
    const std::size_t block = 1 + data[3] % 400;
    for (std::size_t at = 0; at < line.size(); at += block) {
        if (at < line.size() / 2 && at + block >= line.size() / 2 && data[0] & 8) {
            settings.signalling = settings.signalling == Signalling::Dtmf ? Signalling::Mfp : Signalling::Dtmf;
            settings.fsk = !settings.fsk;
            receiver.setSettings(settings);
        }
        const std::size_t before = events.size();
        receiver.process(line.data() + at, std::min(block, line.size() - at));
        for (std::size_t i = before; i < events.size(); ++i) {
            order.check(events[i], receiver.samplesProcessed());
            if (events[i].kind == PortEvent::Kind::CallerId) {
                checkNumber(events[i].callerId.number, settings);
                checkName(events[i].callerId.name, settings);
            }
        }
    }
    return 0;
}
