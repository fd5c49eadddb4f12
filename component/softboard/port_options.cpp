#include "component/softboard/port_options.h"

#include "settings/printable_text.h"

#include <initializer_list>

namespace bina::softboard {

namespace {

// The first refusal in the order given, or empty when there is none.
QString firstOf(std::initializer_list<QString> refusals)
{
    for (const QString& refusal : refusals) {
        if (!refusal.isEmpty())
            return refusal;
    }
    return {};
}

}  // namespace

QString checkRange(const char* what, int value, dsp::SettingRange range)
{
    if (range.holds(value))
        return {};
    return QStringLiteral("%1 inválido: %2 (use %3 a %4)")
        .arg(QString::fromUtf8(what), QString::number(value), QString::number(range.low), QString::number(range.high));
}

QString applyTwist(PortOptions& options, short twist1Db, short twist2Db)
{
    if (QString refusal = firstOf(
            {checkRange("Twist 1", twist1Db, dsp::kTwistRangeDb), checkRange("Twist 2", twist2Db, dsp::kTwistRangeDb)});
        !refusal.isEmpty())
        return refusal;
    options.receiver.twist1Db = twist1Db;
    options.receiver.twist2Db = twist2Db;
    return {};
}

QString applyThreshold(PortOptions& options, short thresholdDb)
{
    if (QString refusal = checkRange("Limiar de silêncio", thresholdDb, dsp::kThresholdRangeDbm0); !refusal.isEmpty())
        return refusal;
    options.receiver.thresholdDbm0 = thresholdDb;
    return {};
}

QString applyFsk(PortOptions& options, short on)
{
    if (QString refusal = checkRange("Valor de detecção de FSK", on, {0, 1}); !refusal.isEmpty())
        return refusal;
    options.receiver.fsk = on == 1;
    return {};
}

QString applyIdleSettings(PortOptions& options, const IdleSettingsArgs& args)
{
    if (QString refusal = firstOf({
            checkRange("Tipo de sinalização", args.signalling, {0, 1}),
            checkRange("Número de toques para a identificação", args.callerIdRings, kCallerIdRingsRange),
            checkRange("Intervalo entre toques", args.ringMergeGapMs, kRingMergeGapRangeMs),
            checkRange("Tempo entre dígitos", args.digitTimeoutMs, kDigitTimeoutRangeMs),
            checkRange("Número máximo de dígitos", args.maxDigits, kMaxDigitsRange),
        });
        !refusal.isEmpty())
        return refusal;
    const bool printable =
        args.replacement.size() == 1 && args.replacement[0].unicode() >= 0x20 && args.replacement[0].unicode() <= 0x7E;
    if (!printable)
        return QStringLiteral("Caractere de substituição inválido: \"%1\" (use um caractere ASCII visível)")
            .arg(settings::printableExcerpt(args.replacement, 20));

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
