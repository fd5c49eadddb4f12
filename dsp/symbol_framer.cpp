#include "symbol_framer.h"

namespace bina::dsp {
namespace {
bool isIn(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }
}  // namespace

SymbolFramer::Result SymbolFramer::push(char symbol, std::int64_t position) {
    if (!open_) {
        if (!isIn(rules_.starts, symbol))
            return Result::None;
        open_ = true;
        message_.assign(1, symbol);
        lastSymbol_ = position;
        return Result::None;
    }
    if (isIn(rules_.restarts, symbol)) {
        message_.assign(1, symbol);
        lastSymbol_ = position;
        return Result::Dropped;
    }
    message_.push_back(symbol);
    lastSymbol_ = position;
    if (isIn(rules_.ends, symbol)) {
        open_ = false;
        return Result::Complete;
    }
    if (message_.size() > rules_.maxLength) {
        reset();
        return Result::Dropped;
    }
    return Result::None;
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
}

}  // namespace bina::dsp
