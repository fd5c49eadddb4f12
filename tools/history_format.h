#pragma once

#include "record/record_types.h"

#include <QLocale>
#include <QString>

#include <string>

namespace bina::tools {

// The system's locale for dates and times, or Brazilian Portuguese when the system names none
// (the C or POSIX locale), so no date comes out with English month names.
QLocale historyLocale();

// One call as the window's log words it, at local time in the locale's formats:
// <14/03/2026 09:26:53> - (Porta 3) - Número Identificado: 1133224455 - Nome:MARIA - 2 toques - Atendeu 09:27:00 -
// Desligou 09:27:53 Escaped for a terminal (see escapedField). A gateway's call shows
// "(Linha <label>)" where a port's shows "(Porta n)".
std::string callLine(const record::CallRow& call, const QLocale& locale);

// One JSON object a line, fields as record::exportFields gives them.
std::string callJson(const record::CallRow& call);

}  // namespace bina::tools
