#include "component/softboard/port_options.h"

#include "component/softboard/printable_text.h"

namespace bina::softboard {

namespace {

bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

QString outOfRange(const char* what, int value, int low, int high)
{
    return QStringLiteral("%1 inválido: %2 (use %3 a %4)")
        .arg(QString::fromUtf8(what), QString::number(value), QString::number(low), QString::number(high));
}

}  // namespace

QString applyTwist(PortOptions& options, short twist1Db, short twist2Db)
{
    if (!within(twist1Db, 0, kMaxTwistDb))
        return outOfRange("Twist 1", twist1Db, 0, kMaxTwistDb);
    if (!within(twist2Db, 0, kMaxTwistDb))
        return outOfRange("Twist 2", twist2Db, 0, kMaxTwistDb);
    options.receiver.twist1Db = twist1Db;
    options.receiver.twist2Db = twist2Db;
    return {};
}

QString applyThreshold(PortOptions& options, short thresholdDb)
{
    if (!within(thresholdDb, kMinThresholdDb, kMaxThresholdDb))
        return outOfRange("Limiar de silêncio", thresholdDb, kMinThresholdDb, kMaxThresholdDb);
    options.receiver.thresholdDbm0 = thresholdDb;
    return {};
}

QString applyFsk(PortOptions& options, short on)
{
    if (on != 0 && on != 1)
        return outOfRange("Valor de detecção de FSK", on, 0, 1);
    options.receiver.fsk = on == 1;
    return {};
}

QString applyIdleSettings(PortOptions& options, const IdleSettingsArgs& args)
{
    if (args.signalling != 0 && args.signalling != 1)
        return outOfRange("Tipo de sinalização", args.signalling, 0, 1);
    if (!within(args.callerIdRings, 0, kMaxCallerIdRings))
        return outOfRange("Número de toques para a identificação", args.callerIdRings, 0, kMaxCallerIdRings);
    if (!within(args.ringMergeGapMs, 0, kMaxRingMergeGapMs))
        return outOfRange("Intervalo entre toques", args.ringMergeGapMs, 0, kMaxRingMergeGapMs);
    if (!within(args.digitTimeoutMs, kMinDigitTimeoutMs, kMaxDigitTimeoutMs))
        return outOfRange("Tempo entre dígitos", args.digitTimeoutMs, kMinDigitTimeoutMs, kMaxDigitTimeoutMs);
    if (!within(args.maxDigits, 1, kMaxDigits))
        return outOfRange("Número máximo de dígitos", args.maxDigits, 1, kMaxDigits);
    const bool printable = args.replacement.size() == 1 && args.replacement[0].unicode() >= 0x20 &&
                           args.replacement[0].unicode() <= 0x7E;
    if (!printable)
        return QStringLiteral("Caractere de substituição inválido: \"%1\" (use um caractere ASCII visível)")
            .arg(printableExcerpt(args.replacement, 20));

    dsp::ReceiverSettings& receiver = options.receiver;
    receiver.signalling = args.signalling == 0 ? dsp::Signalling::Dtmf : dsp::Signalling::Mfp;
    receiver.ringMergeGapMs = args.ringMergeGapMs;
    receiver.digitTimeoutMs = args.digitTimeoutMs;
    receiver.maxDigits = args.maxDigits;
    receiver.replacement = static_cast<char>(args.replacement[0].unicode());
    options.filter = EventFilterOptions{args.callerIdOn, args.callerIdRings, args.reportRings, args.callerIdBeforeRing};
    return {};
}

short signallingCode(const PortOptions& options)
{
    return options.receiver.signalling == dsp::Signalling::Mfp ? 1 : 0;
}

}  // namespace bina::softboard
