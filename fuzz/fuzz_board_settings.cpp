// The board's settings file as a user might write it (or break it).
#include "fuzz_check.h"
#include "temp_file.h"

#include "component/return_codes.h"
#include "component/softboard/board_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzFile file("softboard.ini");
    using namespace bina;
    using namespace bina::softboard;
    const BoardSettingsResult result = readBoardSettings(QString::fromStdString(file.write(data, size)));
    // Every text goes to the log as one line: nothing in it may start another.
    const auto oneLine = [](const QString& text) {
        for (const QChar c : text) {
            const QChar::Category category = c.category();
            FUZZ_CHECK(category != QChar::Other_Control && category != QChar::Separator_Line &&
                       category != QChar::Separator_Paragraph);
        }
    };
    if (result.code == code::kSuccess) {
        FUZZ_CHECK(result.notice.size() < 250);
        oneLine(result.notice);
        const std::size_t ports = result.config.ports.size();
        FUZZ_CHECK(ports >= 1 && ports <= static_cast<std::size_t>(kMaxPortCount));
        for (const PortSourceConfig& port : result.config.ports) {
            if (port.kind == PortSourceConfig::Kind::Wav)
                FUZZ_CHECK(port.wavFile.startsWith('/'));
        }
        return 0;
    }
    FUZZ_CHECK(result.code == code::kInvalidSettings);
    FUZZ_CHECK(!result.message.isEmpty() && result.message.size() < 400);
    oneLine(result.message);
    return 0;
}
