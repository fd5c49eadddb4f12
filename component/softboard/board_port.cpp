#include "component/softboard/board_port.h"

namespace bina::softboard {

BoardPort::BoardPort(short number, std::unique_ptr<AudioSource> source, EventSink sink)
    : number_(number),
      source_(std::move(source)),
      sink_(std::move(sink)),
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
}

void BoardPort::onEvent(const dsp::PortEvent& event)
{
    // The filter sees every event so its count of rings stays right while nobody listens.
    if (filter_.pass(event) && monitored_.load())
        sink_(number_, event);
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

    const bool offHook = offHook_.load();
    if (offHook && !lineOffHook_)
        filter_.muteUntil(receiver_.samplesProcessed() + std::int64_t{settleMs_.load()} * dsp::kSampleRate / 1000);
    lineOffHook_ = offHook;
    source_->setOffHook(offHook);

    block_.resize(blockSamples);
    const std::size_t got = source_->read(block_);
    receiver_.process(block_.data(), got);
    return got == blockSamples;
}

}  // namespace bina::softboard
