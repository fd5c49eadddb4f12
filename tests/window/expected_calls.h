#pragma once

#include <QString>

// IdleSettings as "Aplica Configurações" sends it, in the scripted board's notation.
inline QString idleSettingsCall(short port, short signalling)
{
    return QStringLiteral("IdleSettings(short %1, bool true, short 2, short 1000, bool true, bool true, short& %2, "
                          "short 1000, short 20, QString \"@\")")
        .arg(port)
        .arg(signalling);
}
