#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

// A text buffer the board writes into: 256 bytes, read up to the first zero byte (or all 256),
// one byte per Windows-1252 character.
using TextBuffer = std::array<std::uint8_t, 256>;

// The telephony board as the program uses it. Every operation returns at once and never throws;
// a failure is a non-zero return code (0 means success) whose text GetReturnMessage gives.
// Operations the program does not check still return a code, so a board can say what went wrong.
// Events are raised on the thread that owns the object (the window's thread).
class Ramalix : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Ramalix() override = default;

    virtual short StartRamalix() = 0;
    virtual short EndRamalix() = 0;
    virtual short PickUp(short port, std::int32_t timeoutMs) = 0;
    virtual short HangUp(short port) = 0;
    virtual short SetSilenceThreshold(short port, short thresholdDb) = 0;
    virtual short PortCount() = 0;
    virtual bool IsStarted() = 0;
    virtual short IdleStart(short port) = 0;
    virtual short IdleAbort(short port) = 0;
    // The fixed arguments' meanings are the board's; SoftBoard documents them.
    virtual short IdleSettings(short port, bool callerIdOn, short callerIdRings, short ringMergeGapMs, bool reportRings,
                               bool callerIdBeforeRing, short& signalling, short digitTimeoutMs, short maxDigits,
                               const QString& replacement) = 0;
    virtual short SetTwist(short port, short twist1, short twist2) = 0;
    virtual short GetReturnMessage(short& code, TextBuffer& buffer) = 0;
    virtual short EnableFskDetection(short& port, short on, short reserved) = 0;
    // The name of the port's last caller; a single space when there is none.
    virtual QString GetCallerName(short& port) = 0;
    // which: 0 = the board's driver version, 1 = the board component's version.
    virtual short GetVersion(TextBuffer& buffer, short which) = 0;

    // Not an operation of the board: whether closing the window ends the board. A board this
    // program runs ends with it; one shared with other windows (another machine's bina-board) is
    // ended only by an explicit EndRamalix ("Finaliza Ramalix").
    virtual bool endsWithTheWindow() const { return true; }

signals:
    void OnRing(short port);
    void OnCallerId(short port, const QString& number);
};
