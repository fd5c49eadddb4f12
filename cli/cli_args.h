#pragma once

// Small command-line scanning shared by the tools and bina-board: "--name value", "--name=value",
// positionals.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bina::cli {

enum class ParseStatus { Run, Help, Error };

template <typename Options>
struct ParseResult {
    ParseStatus status = ParseStatus::Error;
    Options options;
    std::string error;  // for ParseStatus::Error
};

struct OptionSpec {
    std::string name;  // with its dashes: "--level", "-o"
    bool takesValue = true;
    // Applies the value (empty for a flag); returns an error text, empty when accepted.
    std::function<std::string(const std::string& value)> apply;
    // A flag that may be given one of these words: "--name=word", or "--name word" when the next
    // argument is one of them (anything else after it is not its value).
    std::vector<std::string> valueWords = {};
};

// Walks the arguments (without the program name). "--help" anywhere wins. Arguments not starting
// with '-', and all after "--", go to `positionals`; without `positionals` they are an error.
ParseStatus scanArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                     std::vector<std::string>* positionals, std::string& error);

// "a, b, c".
std::string joined(const std::vector<std::string>& words);

// Value setters for OptionSpec::apply: an error text naming the option, or empty.
std::string setInt(const std::string& option, const std::string& text, int lo, int hi, int& out);
std::string setUnsigned(const std::string& option, const std::string& text, unsigned& out);
std::string setNumber(const std::string& option, const std::string& text, double lo, double hi, double& out);

template <typename T>
std::string setChoice(const std::string& option, const std::string& text, const std::map<std::string, T>& choices,
                      T& out)
{
    if (const auto it = choices.find(text); it != choices.end()) {
        out = it->second;
        return {};
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : choices)
        names.push_back(name);
    return option + ": \"" + text + "\" não é um destes: " + joined(names);
}

}  // namespace bina::cli
