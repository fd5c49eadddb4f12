#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

#include <functional>

// Gives the time stamp of a log line; read once per line.
using TimeStampSource = std::function<QString()>;

// The locale's long time format (it has seconds) without its time-zone part.
QString timeOfDayFormat(const QLocale& locale);

QString formatTimeOfDay(const QLocale& locale, QTime time);

// The current time of day in the system locale, e.g. 14:03:07.
QString currentTimeStamp();
