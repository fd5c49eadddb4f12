#pragma once

#include "component/ramalix.h"
#include "component/return_codes.h"

#include "component/softboard/record_settings.h"
#include "component/softboard/rule_cache.h"
#include "component/softboard/source_factory.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace bina::dsp {
struct PortEvent;
}

namespace bina::record {
class BoardLock;
class CallRecord;
struct EventRow;
}  // namespace bina::record

namespace bina::settings {
class SettingsFile;
}

namespace bina::publish {
class MqttOutbox;
class WebhookOutbox;
}

namespace bina::softboard {

class BoardPort;
struct BlockPolicy;
class WorkerPool;

// Our board behind the component contract: each port is a line (simulated, a recording, or
// silent) decoded by the dsp receivers on a small pool of worker threads. Every operation is
// called on the thread that owns the board, which is also where OnRing / OnCallerId are emitted.
//
// Return codes: see component/return_codes.h. Before StartRamalix every port operation returns kNotStarted;
// a port outside 1..PortCount returns kInvalidPort and changes nothing; a value outside the
// accepted range (port_options.h) returns kInvalidArgument and changes nothing. GetReturnMessage gives the text,
// with the detail of the latest failure of that code. StartRamalix resets every port: not
// monitored, on-hook, the receivers' default settings, FSK off, DTMF.
//
// The arguments whose meaning is the board's:
// - PickUp(port, timeoutMs): the hook-switch settling time, ms of line time (kPickUpSettleRangeMs) after going
//   off-hook during which the port reports nothing. Off-hook ends a simulated call's ringing,
//   and no simulated call comes until HangUp. A recording plays on regardless of the hook.
// - IdleSettings(port, callerIdOn, callerIdRings, ringMergeGapMs, reportRings, callerIdBeforeRing,
//   signalling, digitTimeoutMs, maxDigits, replacement), all checked before any is applied:
//   callerIdOn false: no caller IDs reported (rings still are);
//   callerIdRings (kCallerIdRingsRange): a caller ID counts only if it comes before ring number N of its call
//     (2: before the first ring or between the first and second); 0: whenever it comes;
//   ringMergeGapMs (kRingMergeGapRangeMs): bursts closer than this are one ring;
//   reportRings false: rings are not reported;
//   callerIdBeforeRing false: a caller ID before the first ring of a call is ignored;
//   signalling 0 DTMF, 1 MFP: the caller-ID receiver; written back with the type in force (also
//     when the call is refused, e.g. for signalling 2, which returns kInvalidArgument);
//   digitTimeoutMs (kDigitTimeoutRangeMs): longest gap inside a DTMF/MFP caller-ID message;
//   maxDigits (kMaxDigitsRange): longest number kept;
//   replacement: one visible ASCII character shown for an unprintable one in a number or name.
// - SetTwist(port, twist1, twist2): normal and reverse DTMF/MF twist limits, dB (dsp::kTwistRangeDb).
// - SetSilenceThreshold(port, dB): weakest tone / FSK level detected, dBm0 (dsp::kThresholdRangeDbm0).
// - EnableFskDetection(port, on, reserved): on 1 or 0; reserved is ignored; port is not written.
// - GetVersion(buffer, which): 0 the board's version, 1 spandsp's; other values kInvalidArgument.
// A withheld number reaches OnCallerId as "PRIVADO", an unavailable one as "INDISPONÍVEL".
// GetCallerName gives the name of the port's last reported caller ID, " " when it had none.
//
// Events: each reported event is posted to this object's thread from its committed record row
// (record::EventRow; without a record the same row without ids), queued, in line order per port,
// none dropped; an event is emitted only if its port is monitored both when it is detected and
// when it is delivered. Events not yet delivered when EndRamalix (or the destructor)
// runs are dropped: those belong to a board that has ended.
//
// A port fed from a capture device whose device goes away while the board runs falls silent; the
// next StartRamalix reports it once, after the text of its own result (GetReturnMessage of that
// code, read right after the start).
//
// The call record ([record] database=, default $XDG_DATA_HOME/bina/calls.sqlite; `none` for
// none) is opened by StartRamalix and kept open until the board is destroyed or a start names
// another file. Every port's calls go into it, monitored or not; the events of each worker pass
// are handed to the record's writer thread and delivered only once committed (passes handed over
// while a commit runs go into the next one together), so while the file refuses writes (another
// program holding its write lock, a full disk) nothing is delivered, and everything is once it
// takes them again. PickUp and HangUp reach it through the
// port's worker, so neither the board's own thread nor the workers wait for the disk. When the record cannot be written
// (read-only folder, full disk, another program's file) StartRamalix still starts the board and
// returns kRecordUnavailable, whose text says why: the window shows its calls as ever, none of
// them recorded. One board per file: a board holds the record's lock (record/board_lock.h) while
// it has the record open, and a start on a file another board holds returns kRecordInUse and does
// not start. Writes that fail while running keep their events in memory for the next write
// that succeeds and are reported on stderr; the next StartRamalix reports what is still unwritten.
// A caller ID whose line sent no name takes the contact's name for its number (GetCallerName),
// looked up by the record as it commits the caller ID.
class SoftBoard final : public Ramalix {
    Q_OBJECT

public:
    struct Options {
        QString settingsPath;     // empty: $XDG_CONFIG_HOME/bina/softboard.ini, looked up at each start
        double speed = 1.0;       // times real time for simulated lines and recordings; 0 = as fast as possible
        unsigned maxThreads = 0;  // 0 = WorkerPool's sizing (paced: one per 32 ports, up to one per core)
        // Called on a worker thread (without a record) or the record's writer thread for every
        // event queued to this object's thread (soak runs count what was sent against what arrived).
        std::function<void(short port, const record::EventRow& row)> onQueued;
        // Called by StartRamalix on this object's thread once the ports exist and before any of
        // them plays, for port operations only (SetTwist, IdleSettings, IdleStart, ...): these then
        // hold from a line's first sample. Unpaced, the workers are otherwise well into the lines
        // by the time StartRamalix has returned.
        std::function<void(SoftBoard& board)> beforeAudio;
        // Where the MQTT connection's lines go (its thread); empty: standard error.
        std::function<void(const QString& line)> mqttLog;
        // For bina-board, whose services all read the record: a record that cannot be written
        // fails the start with kRecordUnavailable and the board does not run. The window's board
        // runs on without one.
        bool recordRequired = false;
        // bina-board: softboard.ini as it read it for this start, so the board and its services
        // take the same file; empty: StartRamalix reads settingsPath itself.
        std::shared_ptr<const settings::SettingsFile> settingsFile;
    };

    explicit SoftBoard(QObject* parent = nullptr);
    explicit SoftBoard(Options options, QObject* parent = nullptr);
    ~SoftBoard() override;

    short StartRamalix() override;
    short EndRamalix() override;
    short PickUp(short port, std::int32_t timeoutMs) override;
    short HangUp(short port) override;
    short SetSilenceThreshold(short port, short thresholdDb) override;
    short PortCount() override;
    bool IsStarted() override;
    short IdleStart(short port) override;
    short IdleAbort(short port) override;
    short IdleSettings(short port, bool callerIdOn, short callerIdRings, short ringMergeGapMs, bool reportRings,
                       bool callerIdBeforeRing, short& signalling, short digitTimeoutMs, short maxDigits,
                       const QString& replacement) override;
    short SetTwist(short port, short twist1, short twist2) override;
    short GetReturnMessage(short& code, TextBuffer& buffer) override;
    short EnableFskDetection(short& port, short on, short reserved) override;
    QString GetCallerName(short& port) override;
    short GetVersion(TextBuffer& buffer, short which) override;

    static QString numberText(const dsp::PortEvent& event);

    // Worker threads in use (0 until started).
    std::size_t workerCount() const;

    // The call record, from the first StartRamalix that could open it until the board is
    // destroyed (or a start names another file); null without one. Listeners subscribed to it are
    // called on the record's writer thread.
    record::CallRecord* record() const { return record_.get(); }
    // Publishing to the broker, while started with [mqtt] url= set; null otherwise.
    publish::MqttOutbox* outbox() const { return outbox_.get(); }
    // The list whose rule settles a call from `number` as the ports' blocking would now, read
    // with the board's area code (RuleSet::listOf). Null outside a run that blocks: then the
    // board decides nothing. Any thread.
    std::optional<std::optional<record::RuleList>> ruleListOf(const QString& number) const;

signals:
    // This board's own, beside the contract's: a monitored port with [portN] block=hangup turned
    // a call away by `rule` (its text, "0303*"); emitted once its blocked event is committed. The
    // caller ID and rings of the call are reported as ever.
    void OnCallBlocked(short port, const QString& number, const QString& rule);

private:
    short fail(short code, const QString& detail);
    // The port, or null with `result` set to the code to return.
    BoardPort* findPort(short port, short& result);
    // Applies a change to the port's options (a function returning the refusal text, or empty).
    template <typename Change>
    short changeOptions(short port, Change change);
    // Opens (or keeps) the record for this start, and takes its lock; the text of what is wrong
    // with it, or empty; `inUse` set when another board holds the file.
    QString openRecord(const RecordConfig& config, bool* inUse);
    void closeRecord();
    // Starts publishing when [mqtt] is set; the text of what is wrong with it, or empty.
    QString startOutbox(const BoardConfig& config);
    void stopOutbox();
    // Worker thread: hands the pass's events to the record, to post what is to be reported once
    // they are committed.
    void endPass(std::uint64_t run, std::span<BoardPort* const> ports);
    void postEvent(std::uint64_t run, short port, const record::EventRow& row);
    void deliver(std::uint64_t run, short port, const record::EventRow& row);
    void stopAll();
    // Texts for the capture devices that went away during the run that is ending.
    QString lostDevices() const;

    Options options_;
    ReturnMessages messages_;
    bool started_ = false;
    std::uint64_t run_ = 0;
    std::vector<std::unique_ptr<BoardPort>> ports_;
    // Open while this object lives; the record's writer thread posts deliveries only through it.
    struct DeliveryGate {
        std::mutex mutex;
        bool open = true;
    };
    const std::shared_ptr<DeliveryGate> gate_ = std::make_shared<DeliveryGate>();
    std::unique_ptr<record::BoardLock> recordLock_;  // held while record_ is open
    std::unique_ptr<record::CallRecord> record_;
    std::unique_ptr<publish::MqttOutbox> outbox_;  // after record_: it reads the record until it goes
    std::vector<std::unique_ptr<publish::WebhookOutbox>> webhooks_;  // after record_, as outbox_
    // The run's blocking: after the record (the cache reads it), before the workers that use it.
    std::unique_ptr<RuleCache> ruleCache_;
    std::unique_ptr<BlockPolicy> blocking_;
    // ruleCache_, blocking_ and rulesArea_ as ruleListOf reads them from other threads.
    mutable std::mutex rulesMutex_;
    numbers::LocalArea rulesArea_;
    std::unique_ptr<WorkerPool> pool_;
    std::vector<OpenedCapture> captures_;
    QString lostNotice_;   // from the last run, for the next start
    QString startNotice_;  // shown once with the success text after a start
};

}  // namespace bina::softboard
