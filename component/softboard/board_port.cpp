#include "component/softboard/board_port.h"

#include <utility>

namespace bina::softboard {

namespace {

// How long after going back on-hook the line's clicks are not taken for a ring.
constexpr int kHookSettleMs = 300;

}  // namespace

BoardPort::BoardPort(short number, std::unique_ptr<AudioSource> source, const QString& boardId,
                     const numbers::LocalArea& area, const BlockPolicy* blocking)
    : number_(number), source_(std::move(source)), calls_(boardId, number, area), blocker_(blocking, number, area),
      holdMs_(blocking ? blocking->config.holdMs : 0),
      receiver_(options_.receiver, [this](const dsp::PortEvent& event) { onEvent(event); })
{
    filter_.setOptions(options_.filter);
}

void BoardPort::setOptions(const PortOptions& options)
{
    options_ = options;
    const std::lock_guard lock(mailboxMutex_);
    mailbox_ = options;
    optionsPending_.store(true, std::memory_order_release);
}

void BoardPort::setOffHook(bool offHook, int settleMs)
{
    settleMs_.store(settleMs);
    offHook_.store(offHook);
    // Recorded by the worker, in line order with the rings, off the thread that owns the board.
    const std::lock_guard lock(mailboxMutex_);
    hookChanges_.push_back(HookChange{offHook, QDateTime::currentDateTimeUtc()});
    hookPending_.store(true, std::memory_order_release);
}

void BoardPort::applyHookChanges()
{
    if (!hookPending_.exchange(false, std::memory_order_acquire))
        return;
    std::vector<HookChange> changes;
    {
        const std::lock_guard lock(mailboxMutex_);
        changes.swap(hookChanges_);
    }
    for (const HookChange& change : changes)
        calls_.onHook(change.offHook, change.whenUtc);
}

void BoardPort::onEvent(const dsp::PortEvent& event)
{
    // The hook switch settling is not the line speaking: not recorded (nor reported, as the
    // filter never passes a muted event).
    const bool heard = !filter_.muted(event);
    if (heard)
        calls_.onLineEvent(event, event.samplePosition, QDateTime::currentDateTimeUtc());
    // The filter sees every event so its count of rings stays right while nobody listens.
    if (filter_.pass(event) && monitored_.load())
        reported_.push_back(calls_.eventCount() - 1);
    if (heard && blocker_.active()) {
        if (const auto rule = blocker_.check(event, calls_.call(), calls_.callSerial()))
            turnAway(*rule);
    }
}

void BoardPort::turnAway(const record::CallRule& rule)
{
    calls_.onBlocked(rule, QDateTime::currentDateTimeUtc());
    if (monitored_.load())
        reported_.push_back(calls_.eventCount() - 1);
    if (!source_->answerable())
        return;  // nothing to answer: recorded as blocked only
    // Off-hook from the next block on; the hook switch's own clicks are not the line speaking.
    const std::int64_t now = receiver_.samplesProcessed();
    holdUntil_ = now + dsp::msToSamples(holdMs_);
    filter_.muteUntil(holdUntil_ + dsp::msToSamples(kHookSettleMs));
}

BoardPort::PassOutput BoardPort::takePass()
{
    return PassOutput{calls_.take(), std::exchange(reported_, {})};
}

void BoardPort::closeCall()
{
    applyHookChanges();
    calls_.close(QDateTime::currentDateTimeUtc());
}

bool BoardPort::processBlock(std::size_t blockSamples)
{
    if (!source_)
        return false;
    if (optionsPending_.exchange(false, std::memory_order_acquire)) {
        std::optional<PortOptions> next;
        {
            const std::lock_guard lock(mailboxMutex_);
            next.swap(mailbox_);
        }
        if (next) {
            receiver_.setSettings(next->receiver);
            filter_.setOptions(next->filter);
        }
    }

    applyHookChanges();
    const bool offHook = offHook_.load() || receiver_.samplesProcessed() < holdUntil_;
    if (offHook && !lineOffHook_)
        filter_.muteUntil(receiver_.samplesProcessed() + dsp::msToSamples(settleMs_.load()));
    lineOffHook_ = offHook;
    source_->setOffHook(offHook);

    block_.resize(blockSamples);
    const std::size_t got = source_->read(block_);
    receiver_.process(block_.data(), got);
    calls_.onLineTime(receiver_.samplesProcessed());
    if (got != blockSamples)
        calls_.close(QDateTime::currentDateTimeUtc());
    return got == blockSamples;
}

}  // namespace bina::softboard
