#pragma once

#include "component/ramalix.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <optional>

// A board for window tests. Every call is recorded in order as text with each argument's type,
// e.g. "PickUp(short 3, int32 100)"; by-reference arguments show the value passed in ("short& 0").
// Results and buffer contents are scripted per operation: queued values first, then the default.
class ScriptedBoard final : public Ramalix {
    Q_OBJECT

public:
    enum class Op {
        StartRamalix,
        EndRamalix,
        PickUp,
        HangUp,
        SetSilenceThreshold,
        PortCount,
        IdleStart,
        IdleAbort,
        IdleSettings,
        SetTwist,
        GetReturnMessage,
        EnableFskDetection,
        GetVersion,
    };

    // The result every later call of op gives once its queue is empty (0 unless set).
    void setResult(Op op, short result);
    void queueResults(Op op, std::initializer_list<short> results);
    // Bytes GetVersion or GetReturnMessage writes from the start of the buffer, no zero added;
    // an empty array writes nothing. Queued writes come first, then the default (nothing).
    void setBufferWrite(Op op, const QByteArray& bytes);
    void queueBufferWrites(Op op, std::initializer_list<QByteArray> writes);

    bool started = false;                      // what IsStarted answers
    QString callerName = QStringLiteral(" ");  // what GetCallerName answers
    std::optional<short> callerNamePortAfter;  // written into GetCallerName's port
    std::optional<short> signallingAfter;      // written into IdleSettings' signalling
    std::optional<short> fskPortAfter;         // written into EnableFskDetection's port
    std::function<void()> duringCall;          // run inside every operation, as it is recorded

    void raiseRing(short port) { emit OnRing(port); }
    void raiseCallerId(short port, const QString& number) { emit OnCallerId(port, number); }

    const QStringList& calls() const { return calls_; }
    // The calls so far, forgetting them.
    QStringList takeCalls();

    short StartRamalix() override;
    short EndRamalix() override;
    short PickUp(short port, std::int32_t timeoutMs) override;
    short HangUp(short port) override;
    short SetSilenceThreshold(short port, short thresholdDb) override;
    short PortCount() override;
    bool IsStarted() override;
    short IdleStart(short port) override;
    short IdleAbort(short port) override;
    short IdleSettings(short port, bool callerIdOn, short callerIdRings, short ringMergeGapMs, bool reportRings,
                       bool callerIdBeforeRing, short& signalling, short digitTimeoutMs, short maxDigits,
                       const QString& replacement) override;
    short SetTwist(short port, short twist1, short twist2) override;
    short GetReturnMessage(short& code, TextBuffer& buffer) override;
    short EnableFskDetection(short& port, short on, short reserved) override;
    QString GetCallerName(short& port) override;
    short GetVersion(TextBuffer& buffer, short which) override;

private:
    struct Script {
        std::deque<short> results;
        short result = 0;
        std::deque<QByteArray> writes;
        QByteArray write;
    };

    short nextResult(Op op);
    void writeInto(Op op, TextBuffer& buffer);
    void record(const char* operation, const QStringList& arguments);

    std::map<Op, Script> scripts_;
    QStringList calls_;
};

// Bytes for a buffer write that end the text with a zero byte, as a board writes a whole text.
inline QByteArray zeroEnded(const char* text)
{
    return QByteArray(text) + '\0';
}
