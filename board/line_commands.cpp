#include "board/line_commands.h"

#include "component/ramalix.h"
#include "fields/numeric_field.h"
#include "log/event_log.h"

namespace {

constexpr std::int32_t kPickUpTimeoutMs = 100;

}  // namespace

LineCommands::LineCommands(Ramalix& board, EventLog& log, const NumericField& port)
    : board_(board), log_(log), port_(port)
{}

void LineCommands::atende()
{
    if (const auto port = port_.read(log_, 0)) {
        const short code = board_.PickUp(*port, kPickUpTimeoutMs);
        logResult(*port, code, QStringLiteral("Atendeu....."), QStringLiteral("PickUp - "));
    }
}

void LineCommands::desligar()
{
    if (const auto port = port_.read(log_, 0)) {
        const short code = board_.HangUp(*port);
        logResult(*port, code, QStringLiteral("Desligou....."), QStringLiteral("HangUp - "));
    }
}

void LineCommands::logResult(short port, short code, const QString& done, const QString& failedTitle)
{
    if (code == 0)
        log_.MostraMensagem(port, done);
    else
        log_.MostraRetorno(port, code, failedTitle);
}
