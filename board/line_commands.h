#pragma once

class EventLog;
class NumericField;
class Ramalix;

// "Atende" and "Desligar" for the port in txtPorta. The line is logged whatever the board
// answered: it records that the command was sent.
class LineCommands {
public:
    LineCommands(Ramalix& board, EventLog& log, const NumericField& port);

    void atende();
    void desligar();

private:
    Ramalix& board_;
    EventLog& log_;
    const NumericField& port_;
};
