#include "component/softboard/source_factory.h"

#include "capture/live_capture.h"
#include "component/softboard/capture_source.h"
#include "component/softboard/printable_text.h"
#include "component/softboard/return_codes.h"
#include "component/softboard/sim_catalog.h"
#include "component/softboard/simulated_line.h"
#include "component/softboard/wav_source.h"
#include "dsp/wav.h"

#include <QFile>
#include <QFileInfo>

#include <map>

namespace bina::softboard {

namespace {

OpenedSources unavailable(const char* what, const QString& path, int port)
{
    OpenedSources result;
    result.code = code::kSourceUnavailable;
    result.message = QStringLiteral("%1: %2 (porta %3)").arg(QString::fromUtf8(what), printableExcerpt(path), QString::number(port));
    return result;
}

const char* captureFailureText(capture::CaptureError::Kind kind)
{
    switch (kind) {
    case capture::CaptureError::Kind::NoServer:
        return "Servidor de áudio indisponível para o dispositivo de captura";
    case capture::CaptureError::Kind::NoDevice:
        return "Dispositivo de captura não encontrado";
    case capture::CaptureError::Kind::TimedOut:
        return "Dispositivo de captura não respondeu";
    case capture::CaptureError::Kind::None:
    case capture::CaptureError::Kind::Failed:
        break;
    }
    return "Falha ao abrir o dispositivo de captura";
}

}  // namespace

OpenedSources openSources(const BoardConfig& config)
{
    OpenedSources result;
    std::map<QString, std::shared_ptr<const std::vector<std::int16_t>>> recordings;
    const int portCount = static_cast<int>(config.ports.size());
    for (int index = 0; index < portCount; ++index) {
        const PortSourceConfig& port = config.ports[index];
        switch (port.kind) {
        case PortSourceConfig::Kind::None:
            result.sources.push_back(nullptr);
            break;
        case PortSourceConfig::Kind::Sim:
            result.sources.push_back(std::make_unique<SimulatedLine>(SimCatalog::instance(), index, portCount));
            break;
        case PortSourceConfig::Kind::Capture: {
            capture::CaptureError error;
            std::shared_ptr<capture::LiveCapture> live =
                capture::LiveCapture::open(port.device.toStdString(), kCaptureOpenTimeout, error);
            if (!live)
                return unavailable(captureFailureText(error.kind), port.device, index + 1);
            result.captures.push_back({index + 1, port.device, live});
            result.sources.push_back(std::make_unique<CaptureSource>(std::move(live)));
            break;
        }
        case PortSourceConfig::Kind::Wav: {
            auto& recording = recordings[port.wavPath];
            if (!recording) {
                const QFileInfo info(port.wavPath);
                if (!info.exists())
                    return unavailable("Arquivo não encontrado", port.wavPath, index + 1);
                if (!info.isFile())
                    return unavailable("Caminho não é um arquivo", port.wavPath, index + 1);
                if (!QFile(port.wavPath).open(QIODevice::ReadOnly))
                    return unavailable("Arquivo sem permissão de leitura", port.wavPath, index + 1);
                if (info.size() > kMaxWavBytes)
                    return unavailable("Arquivo WAV grande demais", port.wavPath, index + 1);
                dsp::WavReadResult read = dsp::readWav(QFile::encodeName(port.wavPath).toStdString());
                if (!read.ok)
                    return unavailable("Arquivo WAV inválido", port.wavPath, index + 1);
                if (read.samples.empty())
                    return unavailable("Arquivo WAV sem áudio", port.wavPath, index + 1);
                recording = std::make_shared<const std::vector<std::int16_t>>(std::move(read.samples));
            }
            result.sources.push_back(std::make_unique<WavSource>(recording, port.loop));
            break;
        }
        }
    }
    return result;
}

}  // namespace bina::softboard
