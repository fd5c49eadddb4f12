#include "cli/cli_args.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace bina::cli {

namespace {

template <typename T>
bool parseWhole(const std::string& text, T& out)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end;
}

std::string range(double lo, double hi)
{
    const auto fmt = [](double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
        return s;
    };
    return fmt(lo) + ".." + fmt(hi);
}

}  // namespace

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : ", ") + word;
    return out;
}

ParseStatus scanArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                     std::vector<std::string>* positionals, std::string& error)
{
    if (std::find(args.begin(), args.end(), "--help") != args.end())
        return ParseStatus::Help;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--" && positionals) {
            // The rest are names, even those starting with '-'.
            positionals->insert(positionals->end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            if (!positionals) {
                error = "argumento inesperado \"" + arg + "\"";
                return ParseStatus::Error;
            }
            positionals->push_back(arg);
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
        if (spec == specs.end()) {
            error = "opção desconhecida " + name;
            return ParseStatus::Error;
        }
        std::string value;
        const auto isWord = [&](const std::string& word) {
            return std::find(spec->valueWords.begin(), spec->valueWords.end(), word) != spec->valueWords.end();
        };
        if (!spec->takesValue) {
            if (eq != std::string::npos && !isWord(arg.substr(eq + 1))) {
                error = name + (spec->valueWords.empty()
                                    ? " não aceita valor"
                                    : ": \"" + arg.substr(eq + 1) + "\" não é um destes: " + joined(spec->valueWords));
                return ParseStatus::Error;
            }
            if (eq != std::string::npos)
                value = arg.substr(eq + 1);
            else if (i + 1 < args.size() && isWord(args[i + 1]))
                value = args[++i];
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = name + " precisa de um valor";
            return ParseStatus::Error;
        }
        if (std::string problem = spec->apply(value); !problem.empty()) {
            error = std::move(problem);
            return ParseStatus::Error;
        }
    }
    return ParseStatus::Run;
}

std::string setInt(const std::string& option, const std::string& text, int lo, int hi, int& out)
{
    int value = 0;
    if (!parseWhole(text, value) || value < lo || value > hi)
        return option + ": \"" + text + "\" não é um número inteiro em " + std::to_string(lo) + ".." +
               std::to_string(hi);
    out = value;
    return {};
}

std::string setUnsigned(const std::string& option, const std::string& text, unsigned& out)
{
    std::uint32_t value = 0;
    if (!parseWhole(text, value))
        return option + ": \"" + text + "\" não é um número inteiro em 0..4294967295";
    out = value;
    return {};
}

std::string setNumber(const std::string& option, const std::string& text, double lo, double hi, double& out)
{
    double value = 0.0;
    if (!parseWhole(text, value) || !std::isfinite(value) || value < lo || value > hi)
        return option + ": \"" + text + "\" não é um número em " + range(lo, hi);
    out = value;
    return {};
}

}  // namespace bina::cli
