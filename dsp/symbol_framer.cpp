#include "symbol_framer.h"

#include <algorithm>

namespace bina::dsp {
namespace {
bool isIn(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }
}  // namespace

SymbolFramer::SymbolFramer(FramingRules rules) : rules_(rules) {
    onsets_.reserve(rules_.maxLength + 1);
    intervals_.reserve(rules_.maxLength);
}

void SymbolFramer::start(char symbol, std::int64_t position) {
    message_.assign(1, symbol);
    onsets_.assign(1, position);
    lastSymbol_ = position;
}

SymbolFramer::Result SymbolFramer::push(char symbol, std::int64_t position) {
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
        return steadyPace() ? Result::Complete : Result::Dropped;
    }
    if (message_.size() > rules_.maxLength) {
        reset();
        return Result::Dropped;
    }
    return Result::None;
}

bool SymbolFramer::steadyPace() {
    if (rules_.paceTolerance <= 0 || onsets_.size() < kMinPaceIntervals + 1)
        return true;
    intervals_.clear();
    for (std::size_t i = 1; i < onsets_.size(); ++i)
        intervals_.push_back(onsets_[i] - onsets_[i - 1]);
    const auto [shortest, longest] = std::minmax_element(intervals_.begin(), intervals_.end());
    const double lo = static_cast<double>(*shortest);
    const double hi = static_cast<double>(*longest);
    auto middle = intervals_.begin() + static_cast<std::ptrdiff_t>(intervals_.size() / 2);
    std::nth_element(intervals_.begin(), middle, intervals_.end());
    const double median = static_cast<double>(*middle);
    return hi <= median * rules_.paceTolerance && lo * rules_.paceTolerance >= median;
}

SymbolFramer::Result SymbolFramer::expire(std::int64_t now, std::int64_t timeoutSamples) {
    if (!open_ || now - lastSymbol_ <= timeoutSamples)
        return Result::None;
    reset();
    return Result::Dropped;
}

void SymbolFramer::reset() {
    open_ = false;
    message_.clear();
    onsets_.clear();
}

}  // namespace bina::dsp
