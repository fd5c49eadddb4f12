#include "service/port_detection.h"

#include "component/detection_defaults.h"
#include "dsp/detection_limits.h"
#include "settings/printable_text.h"
#include "settings/settings_text.h"

#include <QSettings>

namespace bina::service {

namespace {

// Reads one key of a port into `target`; false with `error` set when the value is not allowed.
class PortReader {
public:
    PortReader(const QSettings& settings, int port, QString& error) : settings_(settings), port_(port), error_(error) {}

    bool number(const char* key, dsp::SettingRange range, short& target)
    {
        QString text;
        if (!present(key, text))
            return true;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok && range.holds(value)) {
            target = short(value);
            return true;
        }
        return refuse(key, text, QStringLiteral("use %1 a %2").arg(range.low).arg(range.high));
    }

    bool choice(const char* key, const char* no, const char* yes, bool& target)
    {
        QString text;
        if (!present(key, text))
            return true;
        const QString lower = text.toLower();
        if (lower == QLatin1String(no) || lower == QLatin1String(yes)) {
            target = lower == QLatin1String(yes);
            return true;
        }
        return refuse(key, text, QStringLiteral("use %1 ou %2").arg(QLatin1String(no), QLatin1String(yes)));
    }

private:
    bool present(const char* key, QString& text) const
    {
        const QString name = QStringLiteral("port%1/%2").arg(port_).arg(QLatin1String(key));
        if (!settings_.contains(name))
            return false;
        text = settings::settingText(settings_, name).trimmed();
        return true;
    }

    bool refuse(const char* key, const QString& value, const QString& hint)
    {
        error_ = QStringLiteral("Valor inválido em [port%1] %2=%3 (%4)")
                     .arg(port_)
                     .arg(QLatin1String(key), settings::printableExcerpt(value, 40), hint);
        return false;
    }

    const QSettings& settings_;
    const int port_;
    QString& error_;
};

}  // namespace

PortDetection defaultDetection()
{
    PortDetection d;
    d.twist1 = detection::kTwist1Db;
    d.twist2 = detection::kTwist2Db;
    d.threshold = detection::kSilenceThresholdDb;
    return d;
}

PortDetectionResult readPortDetection(const QSettings& settings, int portCount)
{
    PortDetectionResult result;
    result.ports.assign(std::max(0, portCount), defaultDetection());
    for (int n = 1; n <= portCount; ++n) {
        PortDetection& d = result.ports[n - 1];
        PortReader read(settings, n, result.error);
        bool mfp = false;
        if (!read.number("twist1", dsp::kTwistRangeDb, d.twist1) ||
            !read.number("twist2", dsp::kTwistRangeDb, d.twist2) ||
            !read.number("threshold", dsp::kThresholdRangeDbm0, d.threshold) ||
            !read.choice("signalling", "dtmf", "mfp", mfp) || !read.choice("fsk", "false", "true", d.fsk) ||
            !read.choice("monitor", "false", "true", d.monitor))
            return result;
        d.signalling = mfp ? 1 : 0;
    }
    return result;
}

}  // namespace bina::service
