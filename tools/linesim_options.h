#pragma once

#include "tool_args.h"

#include "dsp/linesim.h"

#include <string>
#include <vector>

namespace bina::tools {

struct LinesimOptions {
    dsp::CallSpec call;
    std::string output;
};

ParseResult<LinesimOptions> parseLinesimArgs(const std::vector<std::string>& args);
std::string linesimUsage();

}  // namespace bina::tools
