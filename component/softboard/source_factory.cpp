#include "component/softboard/source_factory.h"

#include "capture/live_capture.h"
#include "component/return_codes.h"
#include "component/softboard/capture_source.h"
#include "component/softboard/shared_recording.h"
#include "component/softboard/sim_catalog.h"
#include "component/softboard/simulated_line.h"
#include "component/softboard/wav_source.h"
#include "dsp/audio_file_reader.h"
#include "dsp/callerid_types.h"
#include "settings/printable_text.h"

#include <QFile>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace bina::softboard {

namespace {

OpenedSources unavailable(const char* what, const QString& path, int port)
{
    OpenedSources result;
    result.code = code::kSourceUnavailable;
    result.message = QStringLiteral("%1: %2 (porta %3)")
                         .arg(QString::fromUtf8(what), settings::printableExcerpt(path), QString::number(port));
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

OpenedSources unavailable(const char* what, const QByteArray& file, int port)
{
    return unavailable(what, QFile::decodeName(file), port);
}

std::unique_ptr<dsp::AudioFileReader> openRecording(const QByteArray& file)
{
    std::string error;
    return dsp::AudioFileReader::open(file.toStdString(), error);
}

// Checked by bytes: QFileInfo and QFile take a QString, which cannot hold a name that is not UTF-8.
const char* fileProblem(const QByteArray& file)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file.toStdString(), error);
    if (!std::filesystem::exists(status))
        return "Arquivo não encontrado";
    if (!std::filesystem::is_regular_file(status))
        return "Caminho não é um arquivo";
    if (!std::ifstream(file.toStdString()).is_open())
        return "Arquivo sem permissão de leitura";
    return nullptr;
}

}  // namespace

OpenedSources openSources(const BoardConfig& config)
{
    OpenedSources result;
    // A recording several ports play: shared when short, else each port streams its own copy
    // (`spare` is the one opened to check the file, kept for the first port).
    struct Recording {
        std::shared_ptr<SharedRecording> shared;
        std::unique_ptr<dsp::AudioFileReader> spare;
    };
    std::map<QByteArray, Recording> recordings;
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
            Recording& recording = recordings[port.wavFile];
            if (!recording.shared && !recording.spare) {
                if (const char* problem = fileProblem(port.wavFile))
                    return unavailable(problem, port.wavFile, index + 1);
                // Opened and its header checked only: the audio is decoded by the ports' workers.
                std::unique_ptr<dsp::AudioFileReader> file = openRecording(port.wavFile);
                if (!file)
                    return unavailable("Arquivo WAV inválido", port.wavFile, index + 1);
                const std::optional<std::int64_t> length = file->announcedSamples();
                if (length == 0)
                    return unavailable("Arquivo WAV sem áudio", port.wavFile, index + 1);
                if (length && *length <= kSharedSamples)
                    recording.shared = std::make_shared<SharedRecording>(std::move(file), *length + dsp::kSampleRate);
                else
                    recording.spare = std::move(file);
            }
            std::unique_ptr<RecordingReader> reader;
            if (recording.shared) {
                reader = std::make_unique<SharedRecordingReader>(recording.shared);
            } else {
                std::unique_ptr<dsp::AudioFileReader> file =
                    recording.spare ? std::move(recording.spare) : openRecording(port.wavFile);
                if (!file)
                    return unavailable("Arquivo WAV inválido", port.wavFile, index + 1);
                reader = std::make_unique<StreamedRecording>(std::move(file));
            }
            result.sources.push_back(std::make_unique<WavSource>(std::move(reader), port.loop));
            break;
        }
        }
    }
    return result;
}

}  // namespace bina::softboard
