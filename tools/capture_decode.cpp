#include "capture_decode.h"

#include "event_format.h"
#include "text_escape.h"

#include "capture/capture_devices.h"
#include "capture/live_capture.h"
#include "dsp/port_receiver.h"

#include <csignal>
#include <iostream>
#include <vector>

namespace bina::tools {

namespace {

constexpr std::chrono::milliseconds kServerTimeout{5000};
// How long a read waits before the interrupt flag is looked at again.
constexpr std::chrono::milliseconds kPoll{100};
constexpr std::size_t kBlock = 160;

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
}

void catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string failureWords(const capture::CaptureError& error)
{
    switch (error.kind) {
    case capture::CaptureError::Kind::NoServer:
        return "servidor de áudio indisponível: " + error.detail;
    case capture::CaptureError::Kind::NoDevice:
        return "dispositivo de captura não encontrado";
    case capture::CaptureError::Kind::TimedOut:
        return "o servidor de áudio não respondeu a tempo";
    case capture::CaptureError::Kind::None:
    case capture::CaptureError::Kind::Failed:
        break;
    }
    return error.detail;
}

}  // namespace

int decodeCapture(const DecodeOptions& options)
{
    catchInterrupts();
    const std::string label = "capture:" + options.captureDevice;
    capture::CaptureError error;
    const std::unique_ptr<capture::LiveCapture> live =
        capture::LiveCapture::open(options.captureDevice, kServerTimeout, error);
    if (!live) {
        std::cerr << "bina-decode: " << escapedField(label + ": " + failureWords(error)) << '\n';
        return 2;
    }
    dsp::PortReceiver receiver(options.settings, [&](const dsp::PortEvent& event) {
        std::cout << (options.json ? formatEventJson(label, event) : formatEventText(label, event)) << std::endl;
    });
    std::vector<std::int16_t> block(kBlock);
    while (!interrupted) {
        const std::size_t got = live->read(block.data(), block.size(), kPoll);
        receiver.process(block.data(), got);
        if (got < block.size() && live->lost()) {
            std::cerr << "bina-decode: " << escapedField(label + ": o dispositivo sumiu: " + live->lostReason())
                      << '\n';
            return 2;
        }
    }
    return 0;
}

int listDevices()
{
    capture::CaptureError error;
    const auto list = capture::listCaptureDevices(kServerTimeout, error);
    if (!list) {
        std::cerr << "bina-decode: não foi possível listar os dispositivos de captura: "
                  << escapedField(failureWords(error)) << '\n';
        return 2;
    }
    for (const capture::CaptureDevice& device : list->devices)
        std::cout << (device.name == list->defaultName ? "*" : "") << escapedField(device.name) << '\t'
                  << escapedField(device.description) << '\n';
    return 0;
}

}  // namespace bina::tools
