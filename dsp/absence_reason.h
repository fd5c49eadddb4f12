#pragma once

#include <array>
#include <string_view>

namespace bina::dsp {

// Why a number (or name) is missing from a caller-ID message.
enum class AbsenceReason { None, Private, Unavailable };

// The one table of the reason's words: `word` is what the record, the payloads and the tools
// write (machine-read, never translated); `shown` is what a person sees in place of the number
// (UTF-8).
struct AbsenceWords {
    AbsenceReason reason;
    std::string_view word;
    std::string_view shown;
};
inline constexpr std::array<AbsenceWords, 3> kAbsenceWords{{
    {AbsenceReason::None, "", ""},
    {AbsenceReason::Private, "private", "PRIVADO"},
    {AbsenceReason::Unavailable, "unavailable", "INDISPONÍVEL"},
}};

constexpr const AbsenceWords& absenceWords(AbsenceReason reason)
{
    for (const AbsenceWords& words : kAbsenceWords) {
        if (words.reason == reason)
            return words;
    }
    return kAbsenceWords[0];
}

// "", "private", "unavailable".
constexpr std::string_view absenceWord(AbsenceReason reason)
{
    return absenceWords(reason).word;
}

// "", "PRIVADO", "INDISPONÍVEL".
constexpr std::string_view absenceShown(AbsenceReason reason)
{
    return absenceWords(reason).shown;
}

// The reverse of absenceWord; any other word is no reason.
constexpr AbsenceReason absenceFromWord(std::string_view word)
{
    for (const AbsenceWords& words : kAbsenceWords) {
        if (!words.word.empty() && words.word == word)
            return words.reason;
    }
    return AbsenceReason::None;
}

}  // namespace bina::dsp
