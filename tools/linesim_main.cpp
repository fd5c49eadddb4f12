#include "linesim_options.h"

#include "dsp/linesim.h"
#include "dsp/wav.h"

#include <iostream>
#include <stdexcept>

int main(int argc, char** argv)
{
    using namespace bina::tools;
    const auto parsed = parseLinesimArgs({argv + 1, argv + argc});
    if (const auto exitCode = finishParse(parsed, "bina-linesim", linesimUsage()))
        return *exitCode;
    std::vector<std::int16_t> samples;
    try {
        samples = bina::dsp::synthesizeCall(parsed.options.call);
    } catch (const std::invalid_argument& e) {
        std::cerr << "bina-linesim: " << escapedField(e.what()) << '\n';
        return 2;
    }
    std::string error;
    if (!bina::dsp::writeWav(parsed.options.output, samples, &error)) {
        std::cerr << "bina-linesim: " << escapedField(error) << '\n';
        return 2;
    }
    return 0;
}
