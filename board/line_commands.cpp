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
        board_.PickUp(*port, kPickUpTimeoutMs);
        log_.MostraMensagem(*port, QStringLiteral("Atendeu....."));
    }
}

void LineCommands::desligar()
{
    if (const auto port = port_.read(log_, 0)) {
        board_.HangUp(*port);
        log_.MostraMensagem(*port, QStringLiteral("Desligou....."));
    }
}
