#pragma once

class EventLog;
class NumericField;
class QString;
class Ramalix;

// "Atende" and "Desligar" for the port in txtPorta. A refused command logs the board's text for
// its code instead of the line that says it was done.
class LineCommands {
public:
    LineCommands(Ramalix& board, EventLog& log, const NumericField& port);

    void atende();
    void desligar();

private:
    void logResult(short port, short code, const QString& done, const QString& failedTitle);

    Ramalix& board_;
    EventLog& log_;
    const NumericField& port_;
};
