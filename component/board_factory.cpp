#include "component/board_factory.h"

#include <cstring>

namespace {

// Stands in until a real board is wired: every call fails with one code and says why.
class UnavailableBoard final : public Ramalix {
public:
    static constexpr short kCode = 1;
    short StartRamalix() override { return kCode; }
    short EndRamalix() override { return kCode; }
    short PickUp(short, std::int32_t) override { return kCode; }
    short HangUp(short) override { return kCode; }
    short SetSilenceThreshold(short, short) override { return kCode; }
    short PortCount() override { return 0; }
    bool IsStarted() override { return false; }
    short IdleStart(short) override { return kCode; }
    short IdleAbort(short) override { return kCode; }
    short IdleSettings(short, bool, short, short, bool, bool, short&, short, short, const QString&) override
    {
        return kCode;
    }
    short SetTwist(short, short, short) override { return kCode; }
    short GetReturnMessage(short&, TextBuffer& buffer) override
    {
        static const char text[] = "Placa indispon\xEDvel";  // Windows-1252
        std::memcpy(buffer.data(), text, sizeof text);
        return 0;
    }
    short EnableFskDetection(short&, short, short) override { return kCode; }
    QString GetCallerName(short&) override { return QStringLiteral(" "); }
    short GetVersion(TextBuffer&, short) override { return kCode; }
};

}  // namespace

std::unique_ptr<Ramalix> createBoard()
{
    return std::make_unique<UnavailableBoard>();
}
