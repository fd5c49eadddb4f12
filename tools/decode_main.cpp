#include "capture_decode.h"
#include "decode_options.h"
#include "event_format.h"

#include "dsp/port_receiver.h"
#include "dsp/wav.h"

#include <algorithm>
#include <iostream>

namespace {

// The block size the software board feeds its ports with (20 ms).
constexpr std::size_t kBlock = 160;

bool decodeFile(const std::string& path, const bina::tools::DecodeOptions& options)
{
    const bina::dsp::WavReadResult wav = bina::dsp::readWav(path);
    if (!wav.ok) {
        std::cerr << "bina-decode: " << wav.error << '\n';
        return false;
    }
    bina::dsp::PortReceiver receiver(options.settings, [&](const bina::dsp::PortEvent& event) {
        std::cout << (options.json ? bina::tools::formatEventJson(path, event)
                                   : bina::tools::formatEventText(path, event))
                  << '\n';
    });
    for (std::size_t at = 0; at < wav.samples.size(); at += kBlock)
        receiver.process(wav.samples.data() + at, std::min(kBlock, wav.samples.size() - at));
    std::cout.flush();
    return true;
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
    bool allRead = true;
    for (const std::string& file : parsed.options.files)
        allRead = decodeFile(file, parsed.options) && allRead;
    return allRead ? 0 : 2;
}
