// bina-linesim's command line as a user might type it.
#include "fuzz_args.h"

#include "tools/linesim_options.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bina::tools;
    const auto parsed = parseLinesimArgs(fuzzArgs(data, size));
    if (parsed.status == ParseStatus::Error) {
        checkRefusal(parsed.error);
        return 0;
    }
    if (parsed.status == ParseStatus::Help)
        return 0;
    const bina::dsp::CallSpec& call = parsed.options.call;
    FUZZ_CHECK(!parsed.options.output.empty());
    FUZZ_CHECK(!call.number.empty() || call.reason != bina::dsp::AbsenceReason::None);
    FUZZ_CHECK(call.ringsBefore >= 0 && call.ringsBefore <= 50 && call.ringsAfter >= 0 && call.ringsAfter <= 50);
    const auto& imp = call.impairments;
    FUZZ_CHECK(std::isfinite(imp.levelDbm0) && std::isfinite(imp.twistDb) && std::isfinite(imp.offsetPercent));
    FUZZ_CHECK(!imp.snrDb || std::isfinite(*imp.snrDb));
    return 0;
}
