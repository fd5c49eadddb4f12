#include "collector/catch_up_plan.h"

#include <algorithm>

namespace bina::collector {

void CatchUpPlan::marked(const QString& board, const BoardMark& mark, std::int64_t now)
{
    Board& b = boards_[board];
    b.through = std::max(b.through, mark.completeThrough);
    if (!mark.gap)
        b.gapSince = -1;
    else if (b.gapSince < 0)
        b.gapSince = now;
}

void CatchUpPlan::wantAll()
{
    for (auto& [name, board] : boards_)
        board.wanted = true;
}

void CatchUpPlan::want(const QString& board)
{
    boards_[board].wanted = true;
}

std::vector<std::pair<QString, std::int64_t>> CatchUpPlan::due(std::int64_t now)
{
    std::vector<std::pair<QString, std::int64_t>> out;
    for (auto& [name, b] : boards_) {
        const bool holeOpen = b.gapSince >= 0 && now - b.gapSince >= kGapPatienceMs;
        if (b.asking || now < b.nextAllowed || !(b.wanted || holeOpen))
            continue;
        b.asking = true;
        b.wanted = false;
        b.nextAllowed = now + kLeastIntervalMs;
        out.emplace_back(name, b.through);
    }
    return out;
}

void CatchUpPlan::answered(const QString& board, bool more)
{
    Board& b = boards_[board];
    b.asking = false;
    b.retryMs = 0;
    if (more)
        b.wanted = true;
}

void CatchUpPlan::failed(const QString& board, std::int64_t now)
{
    Board& b = boards_[board];
    b.asking = false;
    b.wanted = true;
    b.retryMs = std::min(kMostRetryMs, std::max<std::int64_t>(1000, b.retryMs * 2));
    b.nextAllowed = now + b.retryMs;
}

bool CatchUpPlan::asking(const QString& board) const
{
    const auto found = boards_.find(board);
    return found != boards_.end() && found->second.asking;
}

}  // namespace bina::collector
