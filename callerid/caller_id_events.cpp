#include "callerid/caller_id_events.h"

#include "component/ramalix.h"
#include "fields/numeric_field.h"
#include "log/event_log.h"
#include "log/log_line.h"

CallerIdEvents::CallerIdEvents(Ramalix& board, EventLog& log, const NumericField& port)
    : board_(board), log_(log), port_(port)
{}

void CallerIdEvents::onRing(short port)
{
    log_.MostraMensagem(port, ringText());
}

void CallerIdEvents::onCallerId(short port, const QString& number)
{
    // The board may answer for another port; the line is for the port it gives back.
    short namePort = port;
    const QString name = board_.GetCallerName(namePort);
    sUltimoNumero = number;
    log_.MostraMensagem(namePort, callerIdText(number, name));
}

void CallerIdEvents::exibe()
{
    if (const auto port = port_.read(log_, 0))
        log_.MostraMensagem(*port, QStringLiteral("NÚMERO: ") + sUltimoNumero);
}
