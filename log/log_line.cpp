#include "log/log_line.h"

QString logLine(const QString& timeStamp, short port, const QString& text)
{
    QString line = u'<' + timeStamp + QStringLiteral("> - ");
    if (port > 0)
        line += QStringLiteral("(Porta %1) - ").arg(port);
    return line + text;
}

QString ringText()
{
    return QStringLiteral("Ring");
}

QString callerIdText(const QString& number, const QString& name)
{
    QString line = QStringLiteral("Número Identificado: ") + number;
    // A single space is the board's "no name"; an empty name is still shown.
    if (name != QStringLiteral(" "))
        line += QStringLiteral(" - Nome:") + name;
    return line;
}

QString blockedCallText(const QString& number, const QString& rule)
{
    return QStringLiteral("Chamada bloqueada: %1 (regra %2)").arg(number, rule);
}
