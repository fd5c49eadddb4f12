// A stream of in-band symbols (DTMF digits or MF signals) cut into messages and parsed, as the
// DTMF and MFP receivers do. Byte 0xFF stands for a pause longer than the digit timeout.
#include "fuzz_check.h"

#include "dsp/dtmf_callerid.h"
#include "dsp/mfp_callerid.h"
#include "dsp/text_sanitizer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::int64_t kTimeout = 8000;

bool isIn(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

template <typename Parse>
void run(const std::uint8_t* data, std::size_t size, const bina::dsp::FramingRules& rules, Parse parse, bool digitsOnly)
{
    using bina::dsp::SymbolFramer;
    SymbolFramer framer(rules);
    std::int64_t now = 0;
    for (std::size_t i = 0; i < size; ++i) {
        SymbolFramer::Result result;
        if (data[i] == 0xFF) {
            now += kTimeout + 1;
            result = framer.expire(now, kTimeout);
            FUZZ_CHECK(result != SymbolFramer::Result::Complete);
        } else {
            result = framer.push(static_cast<char>(data[i]), ++now);
        }
        FUZZ_CHECK(framer.message().size() <= rules.maxLength + 1);
        if (result != SymbolFramer::Result::Complete)
            continue;
        const std::string& message = framer.message();
        FUZZ_CHECK(message.size() >= 2 && isIn(rules.starts, message.front()) && isIn(rules.ends, message.back()));
        const auto id = parse(message);
        if (!id)
            continue;
        FUZZ_CHECK(id->number.size() + 2 <= message.size());
        FUZZ_CHECK(id->number.empty() || id->reason == bina::dsp::AbsenceReason::None);
        if (digitsOnly)
            FUZZ_CHECK(std::all_of(id->number.begin(), id->number.end(), [](char c) { return c >= '0' && c <= '9'; }));
        const bina::dsp::ReceiverSettings settings;
        const std::string shown = bina::dsp::printableNumber(id->number, settings);
        FUZZ_CHECK(static_cast<int>(shown.size()) <= settings.maxDigits);
        FUZZ_CHECK(std::all_of(shown.begin(), shown.end(), [&settings](char c) {
            return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == settings.replacement;
        }));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    run(data, size, bina::dsp::kDtmfFraming, bina::dsp::parseDtmfCallerId, false);
    run(data, size, bina::dsp::kMfpFraming, bina::dsp::parseMfpCallerId, true);
    return 0;
}
