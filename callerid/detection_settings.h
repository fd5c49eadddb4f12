#pragma once

#include <QStringList>

class EventLog;
class NumericField;
class QAbstractButton;
class Ramalix;

// "Aplica Configurações" (detection settings and monitoring start for the port in txtPorta)
// and the FSK check box (FSK detection on or off for every port).
class DetectionSettings {
public:
    struct Fields {
        const NumericField& port;
        const NumericField& twist1;
        const NumericField& twist2;
        const NumericField& silenceThreshold;
        const QAbstractButton& dtmf;
        const QAbstractButton& fsk;
    };

    DetectionSettings(Ramalix& board, EventLog& log, Fields fields);

    void aplica();
    void fskClicked(bool checked);
    // After a start: the board begins with FSK off, and the box may have been checked before.
    void fskFollowsTheBox();

private:
    // The board's code for SetTwist; 0 when a box was unreadable (already logged) and nothing was sent.
    short applyTwist(short port);
    // Empty for success, else the title followed by the board's text for the code.
    QStringList refusal(const QString& title, short code);
    void logIdleSettingsResult(short port, short code);
    void setFskOnEveryPort(bool on);

    Ramalix& board_;
    EventLog& log_;
    Fields fields_;
    // 0 = DTMF, 1 = MFP; handed to the board by reference, which may change it.
    short nTipoSinalizacao = 0;
};
