#include "symbol_framer.h"

#include <algorithm>

namespace bina::dsp {
namespace {
bool isIn(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}
}  // namespace

std::int64_t medianInterval(const std::vector<std::int64_t>& onsets, std::vector<std::int64_t>& scratch)
{
    if (onsets.size() < 2)
        return 0;
    scratch.clear();
    for (std::size_t i = 1; i < onsets.size(); ++i)
        scratch.push_back(onsets[i] - onsets[i - 1]);
    auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::nth_element(scratch.begin(), middle, scratch.end());
    return *middle;
}

bool steadyPace(const std::vector<std::int64_t>& onsets, double tolerance, std::vector<std::int64_t>& scratch)
{
    if (tolerance <= 0 || onsets.size() < kMinPaceIntervals + 1)
        return true;
    std::int64_t shortest = onsets[1] - onsets[0], longest = shortest;
    for (std::size_t i = 2; i < onsets.size(); ++i) {
        shortest = std::min(shortest, onsets[i] - onsets[i - 1]);
        longest = std::max(longest, onsets[i] - onsets[i - 1]);
    }
    const double median = static_cast<double>(medianInterval(onsets, scratch));
    return static_cast<double>(longest) <= median * tolerance && static_cast<double>(shortest) * tolerance >= median;
}

SymbolFramer::SymbolFramer(FramingRules rules) : rules_(rules)
{
    onsets_.reserve(rules_.maxLength + 1);
    intervals_.reserve(rules_.maxLength);
}

void SymbolFramer::start(char symbol, std::int64_t position)
{
    message_.assign(1, symbol);
    onsets_.assign(1, position);
    lastSymbol_ = position;
    brokePace_ = false;
}

SymbolFramer::Result SymbolFramer::push(char symbol, std::int64_t position)
{
    if (!open_) {
        if (!isIn(rules_.starts, symbol))
            return Result::None;
        open_ = true;
        start(symbol, position);
        return Result::None;
    }
    if (isIn(rules_.restarts, symbol)) {
        start(symbol, position);
        return Result::Dropped;
    }
    message_.push_back(symbol);
    onsets_.push_back(position);
    lastSymbol_ = position;
    if (isIn(rules_.ends, symbol)) {
        open_ = false;
        brokePace_ = !steadyPace(onsets_, rules_.paceTolerance, intervals_);
        return brokePace_ ? Result::Dropped : Result::Complete;
    }
    if (message_.size() > rules_.maxLength) {
        reset();
        return Result::Dropped;
    }
    return Result::None;
}

SymbolFramer::Result SymbolFramer::expire(std::int64_t now, std::int64_t timeoutSamples)
{
    if (!open_ || now - lastSymbol_ <= timeoutSamples)
        return Result::None;
    reset();
    return Result::Dropped;
}

void SymbolFramer::reset()
{
    open_ = false;
    brokePace_ = false;
    message_.clear();
    onsets_.clear();
}

}  // namespace bina::dsp
