#pragma once

#include "component/softboard/audio_source.h"
#include "component/softboard/call_filter.h"
#include "component/softboard/port_options.h"
#include "dsp/port_receiver.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace bina::softboard {

// One port of the board: its line, its receiver chain and what the window set on it.
// The window's thread changes the settings, monitoring and hook state; a worker thread pulls the
// audio and runs the receivers (unpaced ports pass between workers, held by one at a time).
// Settings cross over through a mailbox the worker empties between blocks; monitoring and the
// hook are atomics.
class BoardPort {
public:
    // Called on the worker thread for every event the port reports, in line order.
    using EventSink = std::function<void(short port, const dsp::PortEvent& event)>;

    BoardPort(short number, std::unique_ptr<AudioSource> source, EventSink sink);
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

private:
    void onEvent(const dsp::PortEvent& event);

    const short number_;
    const std::unique_ptr<AudioSource> source_;
    const EventSink sink_;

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

    // Worker thread only (after construction).
    bool lineOffHook_ = false;
    CallFilter filter_;
    std::vector<std::int16_t> block_;
    dsp::PortReceiver receiver_;
};

}  // namespace bina::softboard
