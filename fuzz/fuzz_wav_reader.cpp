// A recording as a user might hand it over: any bytes in a file named .wav.
#include "fuzz_check.h"
#include "temp_file.h"

#include "dsp/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzFile file("call.wav");
    const bina::dsp::WavReadResult result = bina::dsp::readWav(file.write(data, size));
    FUZZ_CHECK(result.ok == result.error.empty());
    if (!result.ok)
        FUZZ_CHECK(result.samples.empty());
    return 0;
}
