#include "log/time_stamp.h"

namespace {

// Removes the unquoted time-zone letters and whatever only framed them ("(t)", " t").
QString withoutTimeZone(const QString& format)
{
    QString kept;
    bool quoted = false;
    for (const QChar ch : format) {
        if (ch == u'\'')
            quoted = !quoted;
        if (!quoted && ch == u't')
            continue;
        kept += ch;
    }
    kept.remove(QStringLiteral("()"));
    kept.remove(QStringLiteral("[]"));
    return kept.simplified();
}

}  // namespace

QString timeOfDayFormat(const QLocale& locale)
{
    return withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
}

QString formatTimeOfDay(const QLocale& locale, QTime time)
{
    return locale.toString(time, timeOfDayFormat(locale));
}

QString currentTimeStamp()
{
    static const QString format = timeOfDayFormat(QLocale::system());
    return QLocale::system().toString(QTime::currentTime(), format);
}
