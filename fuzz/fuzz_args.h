#pragma once

// Command-line arguments from fuzz input: NUL bytes separate them, so any byte may be in one.

#include "fuzz_check.h"

#include "tools/text_escape.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> fuzzArgs(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    return args;
}

// A refusal is one line on stderr: said, and with nothing in it that could start another.
inline void checkRefusal(const std::string& error)
{
    FUZZ_CHECK(!error.empty());
    for (const char c : bina::tools::escapedField(error)) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
    }
}
