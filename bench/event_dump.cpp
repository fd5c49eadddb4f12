// Every event the receive chain gives on a fixed set of long lines, one line each, to compare a
// change of the chain before and after it (diff the two outputs). Lines: the receiver benchmark's
// and the board benchmark's, then every kind of call in white noise from -50 to -30 dBm0 and at
// weak levels, each under DTMF or MFP with and without FSK, the window's and the wide settings,
// in board blocks and in odd ones. Nothing is judged here.
//
// bina_event_dump > events.txt

#include "bench/bench_calls.h"
#include "dsp/port_receiver.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace bina;
using dsp::SimSignalling;

const char* kindName(dsp::PortEvent::Kind kind)
{
    return kind == dsp::PortEvent::Kind::Ring ? "ring" : "callerid";
}

void dump(const std::string& label, const bench::Samples& audio, const dsp::ReceiverSettings& settings,
          std::size_t block)
{
    std::vector<dsp::PortEvent> events;
    dsp::PortReceiver receiver(settings, [&events](const dsp::PortEvent& e) { events.push_back(e); });
    for (std::size_t at = 0; at < audio.size(); at += block)
        receiver.process(audio.data() + at, std::min(block, audio.size() - at));
    for (const dsp::PortEvent& e : events)
        std::printf("%s\t%s\t%lld\t%s\t%s\t%s\n", label.c_str(), kindName(e.kind),
                    static_cast<long long>(e.samplePosition), e.callerId.number.c_str(), e.callerId.name.c_str(),
                    std::string(dsp::absenceWord(e.callerId.reason)).c_str());
    const dsp::ReceiverStats stats = receiver.stats();
    std::printf("%s\tstats\tdropped %lld\tbad checksums %lld\n", label.c_str(),
                static_cast<long long>(stats.droppedMessages), static_cast<long long>(stats.badChecksums));
}

}  // namespace

int main()
{
    dsp::PortReceiver::warmUp();
    const std::vector<SimSignalling> every{SimSignalling::Dtmf, SimSignalling::Bell202, SimSignalling::Mfp,
                                           SimSignalling::Dtmf, SimSignalling::V23,     SimSignalling::Mfp};
    struct Variant {
        const char* name;
        double noiseSnrDb, levelDbm0, seconds;
    };
    const Variant variants[] = {{"quiet", 40, -10, 600},     {"noise -40", 30, -10, 300}, {"noise -35", 25, -10, 300},
                                {"noise -32", 22, -10, 300}, {"noise -30", 20, -10, 300}, {"noise -28", 18, -10, 300},
                                {"level -30", 60, -30, 200}, {"level -33", 60, -33, 200}, {"level -45", 60, -45, 200},
                                {"level -46", 60, -46, 200}};
    for (const Variant& v : variants) {
        bench::LineShape shape;
        shape.seconds = v.seconds;
        shape.rotation = every;
        shape.noiseSnrDb = v.noiseSnrDb;
        shape.levelDbm0 = v.levelDbm0;
        const bench::Line line = bench::buildLine(shape);
        for (int wide = 0; wide < 2; ++wide) {
            for (SimSignalling s : {SimSignalling::Dtmf, SimSignalling::Mfp}) {
                dsp::ReceiverSettings settings = bench::settingsFor(s, wide == 1);
                for (bool fsk : {false, true}) {
                    settings.fsk = fsk;
                    for (std::size_t block : {bench::kBlockSamples, std::size_t{97}}) {
                        const std::string label = std::string(v.name) + (wide ? " wide " : " default ") +
                                                  (settings.signalling == dsp::Signalling::Mfp ? "MFP" : "DTMF") +
                                                  (fsk ? "+FSK" : "") + " block " + std::to_string(block);
                        dump(label, line.samples, settings, block);
                    }
                }
            }
        }
    }
    // The board benchmark's recording.
    bench::LineShape board;
    board.seconds = 240;
    board.rotation = {SimSignalling::Dtmf, SimSignalling::Bell202, SimSignalling::Dtmf, SimSignalling::V23};
    dump("board line DTMF+FSK", bench::buildLine(board).samples, bench::settingsFor(SimSignalling::Bell202, false),
         bench::kBlockSamples);
    return 0;
}
