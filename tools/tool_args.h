#pragma once

// The command-line scanner as the tools use it: its words in the tools' namespace, and the usage
// or error printed the same way by each tool.

#include "cli/cli_args.h"
#include "text_escape.h"

#include <iostream>
#include <optional>
#include <string>

namespace bina::tools {

using namespace bina::cli;

// Prints the usage (exit 0) or the error (exit 2, what the user typed escaped) the way each tool
// does; nullopt when the tool runs.
template <typename Options>
std::optional<int> finishParse(const ParseResult<Options>& parsed, const std::string& tool, const std::string& usage)
{
    switch (parsed.status) {
    case ParseStatus::Help:
        std::cout << usage;
        return 0;
    case ParseStatus::Error:
        std::cerr << tool << ": " << escapedField(parsed.error) << "\nVeja '" << tool << " --help'.\n";
        return 2;
    case ParseStatus::Run:
        break;
    }
    return std::nullopt;
}

}  // namespace bina::tools
