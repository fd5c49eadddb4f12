#include "scripted_board.h"

#include <algorithm>
#include <cstring>

namespace {

QString typed(short value)
{
    return QStringLiteral("short %1").arg(value);
}
QString typedRef(short value)
{
    return QStringLiteral("short& %1").arg(value);
}
QString typed(std::int32_t value)
{
    return QStringLiteral("int32 %1").arg(value);
}
QString typed(bool value)
{
    return value ? QStringLiteral("bool true") : QStringLiteral("bool false");
}
QString typed(const QString& value)
{
    return QStringLiteral("QString \"%1\"").arg(value);
}
const QString buffer = QStringLiteral("buffer");

}  // namespace

void ScriptedBoard::setResult(Op op, short result)
{
    scripts_[op].result = result;
}

void ScriptedBoard::queueResults(Op op, std::initializer_list<short> results)
{
    scripts_[op].results.insert(scripts_[op].results.end(), results);
}

void ScriptedBoard::setBufferWrite(Op op, const QByteArray& bytes)
{
    scripts_[op].write = bytes;
}

void ScriptedBoard::queueBufferWrites(Op op, std::initializer_list<QByteArray> writes)
{
    scripts_[op].writes.insert(scripts_[op].writes.end(), writes);
}

QStringList ScriptedBoard::takeCalls()
{
    return std::exchange(calls_, {});
}

short ScriptedBoard::nextResult(Op op)
{
    Script& script = scripts_[op];
    if (script.results.empty())
        return script.result;
    const short result = script.results.front();
    script.results.pop_front();
    return result;
}

void ScriptedBoard::writeInto(Op op, TextBuffer& target)
{
    Script& script = scripts_[op];
    QByteArray bytes = script.write;
    if (!script.writes.empty()) {
        bytes = script.writes.front();
        script.writes.pop_front();
    }
    std::memcpy(target.data(), bytes.constData(), std::min<std::size_t>(bytes.size(), target.size()));
}

void ScriptedBoard::record(const char* operation, const QStringList& arguments)
{
    calls_.append(QLatin1String(operation) + u'(' + arguments.join(QStringLiteral(", ")) + u')');
    if (duringCall)
        duringCall();
}

short ScriptedBoard::StartRamalix()
{
    record("StartRamalix", {});
    return nextResult(Op::StartRamalix);
}

short ScriptedBoard::EndRamalix()
{
    record("EndRamalix", {});
    return nextResult(Op::EndRamalix);
}

short ScriptedBoard::PickUp(short port, std::int32_t timeoutMs)
{
    record("PickUp", {typed(port), typed(timeoutMs)});
    return nextResult(Op::PickUp);
}

short ScriptedBoard::HangUp(short port)
{
    record("HangUp", {typed(port)});
    return nextResult(Op::HangUp);
}

short ScriptedBoard::SetSilenceThreshold(short port, short thresholdDb)
{
    record("SetSilenceThreshold", {typed(port), typed(thresholdDb)});
    return nextResult(Op::SetSilenceThreshold);
}

short ScriptedBoard::PortCount()
{
    record("PortCount", {});
    return nextResult(Op::PortCount);
}

bool ScriptedBoard::IsStarted()
{
    record("IsStarted", {});
    return started;
}

short ScriptedBoard::IdleStart(short port)
{
    record("IdleStart", {typed(port)});
    return nextResult(Op::IdleStart);
}

short ScriptedBoard::IdleAbort(short port)
{
    record("IdleAbort", {typed(port)});
    return nextResult(Op::IdleAbort);
}

short ScriptedBoard::IdleSettings(short port, bool callerIdOn, short callerIdRings, short ringMergeGapMs,
                                  bool reportRings, bool callerIdBeforeRing, short& signalling, short digitTimeoutMs,
                                  short maxDigits, const QString& replacement)
{
    record("IdleSettings", {typed(port), typed(callerIdOn), typed(callerIdRings), typed(ringMergeGapMs),
                            typed(reportRings), typed(callerIdBeforeRing), typedRef(signalling), typed(digitTimeoutMs),
                            typed(maxDigits), typed(replacement)});
    if (signallingAfter)
        signalling = *signallingAfter;
    return nextResult(Op::IdleSettings);
}

short ScriptedBoard::SetTwist(short port, short twist1, short twist2)
{
    record("SetTwist", {typed(port), typed(twist1), typed(twist2)});
    return nextResult(Op::SetTwist);
}

short ScriptedBoard::GetReturnMessage(short& code, TextBuffer& target)
{
    record("GetReturnMessage", {typedRef(code), buffer});
    writeInto(Op::GetReturnMessage, target);
    return nextResult(Op::GetReturnMessage);
}

short ScriptedBoard::EnableFskDetection(short& port, short on, short reserved)
{
    record("EnableFskDetection", {typedRef(port), typed(on), typed(reserved)});
    if (fskPortAfter)
        port = *fskPortAfter;
    return nextResult(Op::EnableFskDetection);
}

QString ScriptedBoard::GetCallerName(short& port)
{
    record("GetCallerName", {typedRef(port)});
    if (callerNamePortAfter)
        port = *callerNamePortAfter;
    return callerName;
}

short ScriptedBoard::GetVersion(TextBuffer& target, short which)
{
    record("GetVersion", {buffer, typed(which)});
    writeInto(Op::GetVersion, target);
    return nextResult(Op::GetVersion);
}
