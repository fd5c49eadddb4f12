#include "log/event_log.h"

#include "component/board_text.h"
#include "log/log_box.h"
#include "log/log_line.h"

#include <utility>

EventLog::EventLog(Ramalix& board, LogBox& box, TimeStampSource timeStamp)
    : board_(board), box_(box), timeStamp_(std::move(timeStamp))
{}

void EventLog::MostraMensagem(short port, const QString& text)
{
    append(port, text);
}

void EventLog::MostraRetorno(short nPorta, short nRet, const QString& sTitulo)
{
    append(nPorta, sTitulo + returnText(nRet));
}

QString EventLog::returnText(short nRet)
{
    short code = nRet;
    board_.GetReturnMessage(code, bufRetorno);
    return decodeBoardText(bufRetorno);
}

void EventLog::clear()
{
    box_.clear();
}

void EventLog::append(short port, const QString& text)
{
    box_.appendLine(logLine(timeStamp_(), port, text));
}
