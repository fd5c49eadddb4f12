#include "capture_decode.h"
#include "decode_options.h"
#include "event_format.h"
#include "text_escape.h"

#include "dsp/audio_file_reader.h"
#include "dsp/port_receiver.h"

#include <array>
#include <cstdio>
#include <iostream>

namespace {

using bina::tools::escapedField;

// The block size the software board feeds its ports with (20 ms).
constexpr std::size_t kBlock = 160;

// Exit statuses, as --help documents them.
constexpr int kWhole = 0;
constexpr int kPartly = 1;
constexpr int kUnreadable = 2;

std::string secondsOf(std::int64_t samples)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(samples) / bina::dsp::kSampleRate);
    return buf;
}

void say(const std::string& text)
{
    std::cerr << "bina-decode: " << escapedField(text) << '\n';
}

// Reads the file a block at a time, so memory does not grow with its length.
int decodeFile(const std::string& path, const bina::tools::DecodeOptions& options)
{
    std::string error;
    const std::unique_ptr<bina::dsp::AudioFileReader> reader = bina::dsp::AudioFileReader::open(path, error);
    if (!reader) {
        say(error);
        return kUnreadable;
    }
    bina::dsp::PortReceiver receiver(options.settings, [&](const bina::dsp::PortEvent& event) {
        std::cout << (options.json ? bina::tools::formatEventJson(path, event)
                                   : bina::tools::formatEventText(path, event))
                  << '\n';
    });
    std::array<std::int16_t, kBlock> block{};
    for (std::size_t got; (got = reader->read(block.data(), block.size())) > 0;)
        receiver.process(block.data(), got);
    std::cout.flush();

    const std::string decoded = secondsOf(reader->delivered()) + " s decodificados";
    if (!reader->error().empty()) {
        if (reader->delivered() == 0) {
            say(reader->error());
            return kUnreadable;
        }
        say(reader->error() + " (" + decoded + " até ali)");
        return kPartly;
    }
    if (reader->delivered() == 0) {
        say(path + ": arquivo sem áudio");
        return kPartly;
    }
    if (reader->endsEarly()) {
        say(path + ": o arquivo e seu cabeçalho discordam do tamanho (cortado, ou ainda sendo gravado): " + decoded);
        return kPartly;
    }
    if (!reader->announcedSamples())
        say(path + ": lido até o fim do fluxo: " + decoded);
    return kWhole;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bina::tools;
    const auto parsed = parseDecodeArgs({argv + 1, argv + argc});
    if (const auto exitCode = finishParse(parsed, "bina-decode", decodeUsage()))
        return *exitCode;
    if (parsed.options.listDevices)
        return listDevices();
    bina::dsp::PortReceiver::warmUp();
    if (!parsed.options.captureDevice.empty())
        return decodeCapture(parsed.options);
    int worst = kWhole;
    for (const std::string& file : parsed.options.files)
        worst = std::max(worst, decodeFile(file, parsed.options));
    return worst;
}
