#pragma once

#include <QString>

class EventLog;
class NumericField;
class Ramalix;

// The board's ring and caller-ID events, and "Exibe Bina no Log".
class CallerIdEvents {
public:
    CallerIdEvents(Ramalix& board, EventLog& log, const NumericField& port);

    void onRing(short port);
    void onCallerId(short port, const QString& number);
    void exibe();

private:
    Ramalix& board_;
    EventLog& log_;
    const NumericField& port_;
    // The last number from any port: one for the whole board, never cleared.
    QString sUltimoNumero;
};
