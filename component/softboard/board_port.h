#pragma once

#include "component/softboard/audio_source.h"
#include "component/softboard/call_blocker.h"
#include "component/softboard/call_filter.h"
#include "component/softboard/port_call_log.h"
#include "component/softboard/port_options.h"
#include "dsp/port_receiver.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace bina::softboard {

// One port of the board: its line, its receiver chain and what its user (the window, bina-board
// or a remote window) set on it.
// The window's thread changes the settings, monitoring and hook state; a worker thread pulls the
// audio and runs the receivers (unpaced ports pass between workers, held by one at a time).
// Settings and hook changes cross over through mailboxes the worker empties between blocks;
// monitoring and the hook are atomics. What a worker's blocks produced waits in the port until
// the worker's pass ends (takePass), so the record can commit a whole pass at once.
class BoardPort {
public:
    // What the port's blocks produced since the last pass: every call event for the record, and
    // which of them to report (indexes into `record`, in order).
    struct PassOutput {
        std::vector<record::NewEvent> record;
        std::vector<std::size_t> reported;
    };

    // `area` is where the line is (a local number arrives without its area code); `blocking`
    // (may be null) what the port turns away: at the decision the port goes off-hook for the
    // policy's hold time and back on, by itself, on its worker.
    BoardPort(short number, std::unique_ptr<AudioSource> source, const QString& boardId,
              const numbers::LocalArea& area, const BlockPolicy* blocking = nullptr);
    BoardPort(const BoardPort&) = delete;
    BoardPort& operator=(const BoardPort&) = delete;

    short number() const { return number_; }
    bool hasAudio() const { return source_ != nullptr; }
    bool live() const { return source_ && source_->live(); }

    // Window's thread.
    const PortOptions& options() const { return options_; }
    void setOptions(const PortOptions& options);
    void setMonitored(bool on) { monitored_.store(on); }
    bool monitored() const { return monitored_.load(); }
    // Going off-hook mutes the port's events for settleMs of line time.
    void setOffHook(bool offHook, int settleMs);
    const QString& callerName() const { return callerName_; }
    void setCallerName(const QString& name) { callerName_ = name; }

    // Worker thread: one block of blockSamples; false once the line has ended for good.
    bool processBlock(std::size_t blockSamples);
    // Worker thread, at the end of its pass (or with the workers stopped).
    bool hasPassOutput() const { return calls_.hasEvents(); }
    PassOutput takePass();
    // With the workers stopped: the open call, if any, ends now.
    void closeCall();

private:
    struct HookChange {
        bool offHook;
        QDateTime whenUtc;
    };
    void onEvent(const dsp::PortEvent& event);
    void applyHookChanges();
    // The call as it stands was turned away by `rule`.
    void turnAway(const record::CallRule& rule);

    const short number_;
    const std::unique_ptr<AudioSource> source_;

    // Window's thread only.
    PortOptions options_;
    QString callerName_ = QStringLiteral(" ");

    // Shared.
    std::atomic<bool> monitored_{false};
    std::atomic<bool> offHook_{false};
    std::atomic<int> settleMs_{0};
    std::atomic<bool> optionsPending_{false};
    std::mutex mailboxMutex_;
    std::optional<PortOptions> mailbox_;
    std::atomic<bool> hookPending_{false};
    std::vector<HookChange> hookChanges_;  // under mailboxMutex_

    // Worker thread only (after construction).
    bool lineOffHook_ = false;
    CallFilter filter_;
    PortCallLog calls_;
    CallBlocker blocker_;
    const int holdMs_;
    std::int64_t holdUntil_ = 0;  // line sample up to which a blocked call holds the line off-hook
    std::vector<std::size_t> reported_;  // indexes into the call log's events
    std::vector<std::int16_t> block_;
    dsp::PortReceiver receiver_;
};

}  // namespace bina::softboard
