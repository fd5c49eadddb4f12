#pragma once

#include <QString>

// The log's line format and its words for the board's events, shared by the window's log box
// and bina-board's standard error (Qt Core only).

// "<14:03:07> - (Porta 2) - text"; a port of 0 or less gives a line without a port.
QString logLine(const QString& timeStamp, short port, const QString& text);

QString ringText();
// "Número Identificado: N - Nome:NAME"; the board's "no name" (a single space) shows no name.
QString callerIdText(const QString& number, const QString& name);
// "Chamada bloqueada: 03031234567 (regra 0303*)": bina-board's line for a call a rule turned away
// (not one of the window's lines).
QString blockedCallText(const QString& number, const QString& rule);
