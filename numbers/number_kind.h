#pragma once

#include <QString>

#include <optional>

namespace bina::numbers {

// What kind of line a caller's number is. The words (kindWord) are stored and go out in JSON:
// never change them.
enum class Kind {
    None,          // no number (withheld, unavailable, not sent yet)
    Fixed,         // fixo
    Mobile,        // celular
    TollFree,      // gratuito: 0800
    Telemarketing, // telemarketing: 0303
    Collection,    // cobranca: 0304
    SharedCost,    // tarifa_compartilhada: 0300, 400x
    Service,       // servico: short codes (190, 192)
    International, // internacional
    Unknown,       // desconhecido: a number the library cannot place
};

// "fixo", "celular", ...; "" for None.
QString kindWord(Kind kind);
std::optional<Kind> kindFromWord(const QString& word);
// How a person reads it: "Gratuito (0800)", "Telemarketing (0303)"; "" for None.
QString kindLabel(Kind kind);
// Fixed and mobile lines are what a call usually is; listings name only the other kinds.
bool isOrdinaryKind(Kind kind);

}  // namespace bina::numbers
