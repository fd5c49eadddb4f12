#pragma once

#include "collector/central_store.h"

#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace bina::collector {

// When to read a board's events back from its own record: after a start or a reconnect (what
// came while the collector was away), and when a hole in its stored events stays open (an event
// the broker handed over but the collector lost, or never got). One question per board at a
// time, a few a second at most (the board answers ten a second per client), and a board that
// does not answer is asked again later and later. Used on one thread; times in milliseconds.
class CatchUpPlan {
public:
    // A hole this old is read back; younger ones may still be filled by another collector's share.
    static constexpr std::int64_t kGapPatienceMs = 1000;
    static constexpr std::int64_t kLeastIntervalMs = 200;
    static constexpr std::int64_t kMostRetryMs = 60000;

    // The board's mark after a commit (or read at start).
    void marked(const QString& board, const BoardMark& mark, std::int64_t now);
    // Every board known so far is read back from its mark.
    void wantAll();
    void want(const QString& board);

    // The boards to ask now, each with the id to read after; they count as asked.
    std::vector<std::pair<QString, std::int64_t>> due(std::int64_t now);
    // The board answered: `more` when its record holds more after the page.
    void answered(const QString& board, bool more);
    // The board did not answer in time or refused: asked again after a growing pause.
    void failed(const QString& board, std::int64_t now);

    bool asking(const QString& board) const;
    std::size_t boards() const { return boards_.size(); }

private:
    struct Board {
        std::int64_t through = 0;
        std::int64_t gapSince = -1;
        bool wanted = false;
        bool asking = false;
        std::int64_t nextAllowed = 0;
        std::int64_t retryMs = 0;
    };
    std::map<QString, Board> boards_;
};

}  // namespace bina::collector
