#pragma once

#include "component/ramalix.h"
#include "log/time_stamp.h"

#include <QString>

class LogBox;

// Writes the time-stamped lines of the log box. A port of 0 or less gives a line without a port.
class EventLog {
public:
    EventLog(Ramalix& board, LogBox& box, TimeStampSource timeStamp);

    void MostraMensagem(short port, const QString& text);

    // Logs sTitulo followed by the board's text for return code nRet.
    void MostraRetorno(short nPorta, short nRet, const QString& sTitulo);
    // The board's text for return code nRet, read through bufRetorno as MostraRetorno reads it; for
    // a text that must be taken before a later call with the same code replaces its detail.
    QString returnText(short nRet);

    // "<< Limpa Log": empties the log.
    void clear();

private:
    void append(short port, const QString& text);

    Ramalix& board_;
    LogBox& box_;
    TimeStampSource timeStamp_;
    // Never cleared: where the board writes nothing, the previous message shows again.
    TextBuffer bufRetorno{};
};
