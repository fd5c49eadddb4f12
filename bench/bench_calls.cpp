#include "bench/bench_calls.h"

#include "dsp/port_receiver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace bina::bench {

namespace {

// A line's noise is given against a caller ID at -10 dBm0.
constexpr double kLineNoiseReferenceDbm0 = -10.0;
constexpr double kRingOffSeconds = 4.0;
constexpr double kGapSeconds = 0.5;

constexpr std::array<const char*, 8> kNames{"JOSE DA SILVA",  "MARIA SOUZA",   "ANA PAULA COSTA", "JOAO PEREIRA",
                                            "FRANCISCO LIMA", "ANTONIO ALVES", "LUCIA FERREIRA",  "PEDRO GOMES"};

std::size_t samplesFor(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * dsp::kSampleRate));
}

void place(Samples& line, std::size_t at, const Samples& piece)
{
    const std::size_t n = std::min(piece.size(), line.size() - std::min(at, line.size()));
    std::copy_n(piece.begin(), n, line.begin() + static_cast<std::ptrdiff_t>(at));
}

std::size_t soundingLength(const Samples& signal)
{
    const auto last = std::find_if(signal.rbegin(), signal.rend(), [](std::int16_t s) { return s != 0; });
    return static_cast<std::size_t>(signal.rend() - last);
}

}  // namespace

const char* signallingName(dsp::SimSignalling signalling)
{
    switch (signalling) {
    case dsp::SimSignalling::Dtmf:
        return "DTMF";
    case dsp::SimSignalling::Mfp:
        return "MFP";
    case dsp::SimSignalling::Bell202:
        return "FSK Bell 202 MDMF";
    case dsp::SimSignalling::V23:
        return "FSK V.23 MDMF";
    }
    return "?";
}

bool isFsk(dsp::SimSignalling signalling)
{
    return signalling == dsp::SimSignalling::Bell202 || signalling == dsp::SimSignalling::V23;
}

dsp::ReceiverSettings settingsFor(dsp::SimSignalling signalling, bool wide)
{
    dsp::ReceiverSettings s;
    if (wide) {
        s.twist1Db = 12;
        s.twist2Db = 12;
        s.thresholdDbm0 = -45;
    }
    s.signalling = signalling == dsp::SimSignalling::Mfp ? dsp::Signalling::Mfp : dsp::Signalling::Dtmf;
    s.fsk = isFsk(signalling);
    return s;
}

dsp::CallSpec makeCall(dsp::SimSignalling signalling, std::uint32_t seed, int index,
                       const dsp::Impairments& impairments)
{
    std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(index));
    dsp::CallSpec call;
    call.signalling = signalling;
    call.fskFormat = dsp::FskFormat::Mdmf;
    const int digits = 8 + static_cast<int>(random() % 4);
    for (int i = 0; i < digits; ++i)
        call.number.push_back(static_cast<char>('0' + random() % 10));
    if (isFsk(signalling))
        call.name = kNames[random() % kNames.size()];
    call.ringsBefore = isFsk(signalling) ? 1 : 0;
    call.impairments = impairments;
    return call;
}

bool matches(const dsp::PortEvent& event, const dsp::CallSpec& call)
{
    return event.kind == dsp::PortEvent::Kind::CallerId && event.callerId.reason == dsp::AbsenceReason::None &&
           event.callerId.number == call.number && event.callerId.name == (isFsk(call.signalling) ? call.name : "");
}

std::vector<dsp::PortEvent> decode(const Samples& samples, const dsp::ReceiverSettings& settings, double tailSeconds)
{
    std::vector<dsp::PortEvent> events;
    dsp::PortReceiver receiver(settings, [&events](const dsp::PortEvent& e) { events.push_back(e); });
    for (std::size_t at = 0; at < samples.size(); at += kBlockSamples)
        receiver.process(samples.data() + at, std::min(kBlockSamples, samples.size() - at));
    const Samples tail = dsp::synthesizeSilence(tailSeconds);
    for (std::size_t at = 0; at < tail.size(); at += kBlockSamples)
        receiver.process(tail.data() + at, std::min(kBlockSamples, tail.size() - at));
    return events;
}

Line buildLine(const LineShape& shape)
{
    Line line;
    line.samples.assign(samplesFor(shape.seconds), 0);
    const Samples ring = dsp::synthesizeRingBurst();
    const std::size_t ringOff = samplesFor(kRingOffSeconds);
    const std::size_t gap = samplesFor(kGapSeconds);
    for (int n = 0;; ++n) {
        const dsp::SimSignalling signalling = shape.rotation[static_cast<std::size_t>(n) % shape.rotation.size()];
        dsp::Impairments level;
        level.levelDbm0 = shape.levelDbm0;
        PlacedCall placed{makeCall(signalling, shape.seed, n, level), 0};
        std::size_t at = samplesFor(shape.firstCallAt + n * shape.interval);
        const Samples callerId = dsp::synthesizeCallerId(placed.call);
        const std::size_t callLength = (isFsk(signalling) ? ring.size() + gap : 0) + callerId.size() + gap +
                                       static_cast<std::size_t>(shape.ringsAfter) * (ring.size() + ringOff);
        if (at + callLength > line.samples.size())
            break;
        if (isFsk(signalling)) {
            place(line.samples, at, ring);
            at += ring.size() + gap;
        }
        place(line.samples, at, callerId);
        placed.callerIdEnd = at + soundingLength(callerId);
        at += callerId.size() + gap;
        for (int r = 0; r < shape.ringsAfter; ++r, at += ring.size() + ringOff)
            place(line.samples, at, ring);
        line.calls.push_back(std::move(placed));
    }
    dsp::addNoise(line.samples, shape.noiseSnrDb, kLineNoiseReferenceDbm0, shape.seed);
    return line;
}

}  // namespace bina::bench
