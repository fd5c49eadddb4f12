// An FSK caller-ID message as the line delivers it, through the parser and the sanitizer that
// stand between it and the window; the same bytes as the text of a Japanese frame, and as bits
// into that receiver's framing.
#include "fuzz_check.h"

#include "dsp/fsk_callerid.h"
#include "dsp/jclip_callerid.h"
#include "dsp/jclip_framer.h"
#include "dsp/text_sanitizer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// spandsp is not instrumented, so the input sits right before an unreadable page instead: a read
// past its end inside the library faults.
const std::uint8_t* atEdgeOfMemory(const std::uint8_t* data, std::size_t size)
{
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    static constexpr std::size_t kRoom = 1 << 20;
    static std::uint8_t* const base = [] {
        void* p = mmap(nullptr, kRoom + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(p != MAP_FAILED);
        auto* b = static_cast<std::uint8_t*>(p);
        FUZZ_CHECK(mprotect(b + kRoom, page, PROT_NONE) == 0);
        return b;
    }();
    if (size > kRoom)
        return nullptr;
    std::uint8_t* at = base + kRoom - size;
    if (size)
        std::memcpy(at, data, size);
    return at;
}

// Digits, + * # and the replacement only.
bool numberText(const std::string& s, char replacement)
{
    for (const char c : s) {
        if (!(c >= '0' && c <= '9') && c != '+' && c != '*' && c != '#' && c != replacement)
            return false;
    }
    return true;
}

// Code points of valid UTF-8 that are all showable, or -1.
int printableCodePoints(const std::string& s)
{
    int count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (len == 0 || i + len > s.size())
            return -1;
        std::uint32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return -1;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!bina::dsp::isShowable(cp))
            return -1;
        i += len;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* message = atEdgeOfMemory(data, size);
    if (!message)
        return 0;
    if (const auto japanese = bina::dsp::parseJclipCallerId({message, size})) {
        FUZZ_CHECK(japanese->number.size() <= size && japanese->dialled.size() <= size);
        FUZZ_CHECK(!japanese->number.empty() || japanese->reason != bina::dsp::AbsenceReason::None);
    }
    bina::dsp::JclipFramer framer;
    for (std::size_t i = 0; i < size; ++i) {
        for (int b = 0; b < 8; ++b) {
            if (framer.bit((data[i] >> b) & 1 ? 1.0f : -1.0f) == bina::dsp::JclipFramer::Result::Message)
                FUZZ_CHECK(framer.message().size() <= bina::dsp::JclipFramer::kMaxText);
        }
    }
    const auto id = bina::dsp::parseFskCallerId(message, size);
    if (!id)
        return 0;
    FUZZ_CHECK(id->number.size() <= size && id->name.size() <= size);
    const bina::dsp::ReceiverSettings settings;
    const std::string number = bina::dsp::printableNumber(id->number, settings);
    const std::string name = bina::dsp::printableName(id->name, settings);
    FUZZ_CHECK(numberText(number, settings.replacement));
    FUZZ_CHECK(static_cast<int>(number.size()) <= settings.maxDigits);
    const int characters = printableCodePoints(name);
    FUZZ_CHECK(characters >= 0 && characters <= settings.maxNameLength);
    // What has been made printable stays as it is.
    FUZZ_CHECK(bina::dsp::printableName(name, settings) == name);
    return 0;
}
