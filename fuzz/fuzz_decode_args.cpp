// bina-decode's command line as a user (or a script fed odd file names) might type it.
#include "fuzz_args.h"

#include "tools/decode_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bina::tools;
    const auto parsed = parseDecodeArgs(fuzzArgs(data, size));
    switch (parsed.status) {
    case ParseStatus::Error:
        checkRefusal(parsed.error);
        break;
    case ParseStatus::Help:
        break;
    case ParseStatus::Run: {
        const DecodeOptions& o = parsed.options;
        // Exactly one thing to do.
        FUZZ_CHECK((!o.files.empty()) + (!o.captureDevice.empty()) + o.listDevices == 1);
        const auto& s = o.settings;
        FUZZ_CHECK(s.twist1Db >= -32768 && s.twist1Db <= 32767 && s.thresholdDbm0 >= -32768 &&
                   s.thresholdDbm0 <= 32767);
        break;
    }
    }
    return 0;
}
