#pragma once

#include "component/ramalix.h"

#include <QString>

class DetectionSettings;
class EventLog;
class NumericField;
class QLabel;
class QLineEdit;

// Bringing the board into service and out again: version lines when the window loads,
// "Inicia Ramalix", "Finaliza Ramalix", and finishing the board when the window closes.
// Whether the board is started is known only to the board.
class BoardLifecycle {
public:
    struct Controls {
        const NumericField& port;
        QLabel& portCount;
        QLineEdit& twist1;
        QLineEdit& twist2;
        QLineEdit& silenceThreshold;
    };

    BoardLifecycle(Ramalix& board, EventLog& log, Controls controls, DetectionSettings& settings);

    void load();
    void inicia();
    void finaliza();
    void unload();

private:
    void logVersion(TextBuffer& buffer, short which, const QString& title);

    Ramalix& board_;
    EventLog& log_;
    Controls controls_;
    DetectionSettings& settings_;
};
