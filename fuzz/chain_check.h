#pragma once

// What every event of a port's receive chain must hold, whatever the line sent.
#include "fuzz_check.h"

#include "dsp/callerid_types.h"
#include "dsp/receiver_settings.h"
#include "dsp/text_sanitizer.h"

#include <cstdint>
#include <string>

inline void checkNumber(const std::string& number, const bina::dsp::ReceiverSettings& settings)
{
    FUZZ_CHECK(static_cast<int>(number.size()) <= settings.maxDigits);
    for (const char c : number)
        FUZZ_CHECK((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == settings.replacement);
}

// Valid UTF-8 of showable characters only, at most maxNameLength of them.
inline void checkName(const std::string& name, const bina::dsp::ReceiverSettings& settings)
{
    int count = 0;
    for (std::size_t i = 0; i < name.size(); ++count) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        FUZZ_CHECK(len != 0 && i + len <= name.size());
        std::uint32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(name[i + k]);
            FUZZ_CHECK((c & 0xC0) == 0x80);
            cp = (cp << 6) | (c & 0x3F);
        }
        FUZZ_CHECK(bina::dsp::isShowable(cp));
        i += len;
    }
    FUZZ_CHECK(count <= settings.maxNameLength);
}

// Events come in order, each within the audio heard so far.
struct EventOrder {
    std::int64_t last = 0;
    void check(const bina::dsp::PortEvent& event, std::int64_t processed)
    {
        FUZZ_CHECK(event.samplePosition >= last && event.samplePosition <= processed);
        last = event.samplePosition;
    }
};
