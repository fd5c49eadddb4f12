#include "component/softboard/soft_board.h"

#include "capture/live_capture.h"
#include "component/board_text.h"
#include "component/softboard/board_port.h"
#include "component/softboard/board_settings.h"
#include "component/softboard/port_options.h"
#include "component/softboard/source_factory.h"
#include "component/softboard/worker_pool.h"
#include "dsp/port_receiver.h"
#include "publish/mqtt_outbox.h"
#include "publish/webhook_outbox.h"
#include "record/board_lock.h"
#include "record/call_record.h"
#include "settings/printable_text.h"
#include <cstdio>

#include <QMetaObject>
#include <QStringList>

#include <mutex>
#include <utility>

namespace bina::softboard {

namespace {

void warmUpReceivers()
{
    static std::once_flag once;
    std::call_once(once, [] { dsp::PortReceiver::warmUp(); });
}

}  // namespace

SoftBoard::SoftBoard(QObject* parent) : SoftBoard(Options{}, parent) {}

SoftBoard::SoftBoard(Options options, QObject* parent) : Ramalix(parent), options_(std::move(options)) {}

SoftBoard::~SoftBoard()
{
    {
        // The record's writer may still be finishing passes: nothing more is posted to us.
        const std::lock_guard lock(gate_->mutex);
        gate_->open = false;
    }
    stopAll();
}

std::size_t SoftBoard::workerCount() const
{
    return pool_ ? pool_->threadCount() : 0;
}

short SoftBoard::fail(short code, const QString& detail)
{
    messages_.setDetail(code, detail);
    return code;
}

BoardPort* SoftBoard::findPort(short port, short& result)
{
    if (!started_) {
        result = code::kNotStarted;
        return nullptr;
    }
    if (port < 1 || port > static_cast<int>(ports_.size())) {
        result = fail(code::kInvalidPort, invalidPortDetail(port, static_cast<int>(ports_.size())));
        return nullptr;
    }
    result = code::kSuccess;
    return ports_[port - 1].get();
}

template <typename Change>
short SoftBoard::changeOptions(short port, Change change)
{
    short result = code::kSuccess;
    BoardPort* target = findPort(port, result);
    if (!target)
        return result;
    PortOptions options = target->options();
    const QString refusal = change(options);
    if (!refusal.isEmpty())
        return fail(code::kInvalidArgument, QStringLiteral("%1 (porta %2)").arg(refusal, QString::number(port)));
    target->setOptions(options);
    return code::kSuccess;
}

short SoftBoard::StartRamalix()
{
    if (started_)
        return code::kAlreadyStarted;

    startNotice_.clear();
    const QString notice = std::exchange(lostNotice_, QString());
    const auto withNotice = [&notice](const QString& text) {
        return notice.isEmpty() ? text : text + QStringLiteral(". ") + notice;
    };
    const QString path = options_.settingsPath.isEmpty() ? defaultSettingsPath() : options_.settingsPath;
    const BoardSettingsResult settings =
        options_.settingsFile ? readBoardSettings(*options_.settingsFile) : readBoardSettings(path);
    if (settings.code != code::kSuccess)
        return fail(settings.code, withNotice(settings.message));
    OpenedSources opened = openSources(settings.config);
    if (opened.code != code::kSuccess)
        return fail(opened.code, withNotice(opened.message));
    QStringList notices{settings.notice, notice};
    notices.removeAll(QString());
    startNotice_ = notices.join(QStringLiteral(". "));
    captures_ = std::move(opened.captures);
    const RecordConfig& recording = settings.config.record;
    bool recordInUse = false;
    const QString recordProblem = openRecord(recording, &recordInUse);
    if (recordInUse) {
        captures_.clear();
        startNotice_.clear();
        return fail(code::kRecordInUse, withNotice(recordProblem));
    }
    if (!recordProblem.isEmpty() && options_.recordRequired) {
        captures_.clear();
        startNotice_.clear();
        return fail(code::kRecordUnavailable, withNotice(recordProblem));
    }
    if (record_)
        record_->setLocalArea(settings.config.numbering.board);
    if (const QString refused = startOutbox(settings.config); !refused.isEmpty()) {
        captures_.clear();
        startNotice_.clear();
        return fail(code::kInvalidSettings, withNotice(refused));
    }
    // Only for a start that goes on: the cache reads the record from a thread of its own until
    // the run stops (a start refused here must leave nothing reading a record the next start may
    // close). Rules are read once now and then only when they change, never by the workers.
    {
        const std::lock_guard lock(rulesMutex_);
        ruleCache_ = record_ && settings.config.block.any() ? std::make_unique<RuleCache>(*record_) : nullptr;
        blocking_ = std::make_unique<BlockPolicy>();
        blocking_->config = settings.config.block;
        blocking_->rules = ruleCache_.get();
        rulesArea_ = settings.config.numbering.board;
    }

    warmUpReceivers();
    const std::uint64_t run = ++run_;
    std::vector<BoardPort*> ports;
    for (std::size_t i = 0; i < opened.sources.size(); ++i) {
        ports_.push_back(std::make_unique<BoardPort>(static_cast<short>(i + 1), std::move(opened.sources[i]),
                                                     recording.boardId,
                                                     settings.config.numbering.forPort(static_cast<int>(i + 1)),
                                                     blocking_.get()));
        ports.push_back(ports_.back().get());
    }
    started_ = true;
    if (options_.beforeAudio)
        options_.beforeAudio(*this);
    pool_ = std::make_unique<WorkerPool>(ports, options_.speed, options_.maxThreads,
                                         [this, run](std::span<BoardPort* const> played) { endPass(run, played); });
    if (!recordProblem.isEmpty()) {
        // Running all the same: the code's text carries what the start would have noticed.
        QStringList parts{recordProblem + QStringLiteral(". A placa funciona sem gravar as chamadas"),
                          std::exchange(startNotice_, QString())};
        parts.removeAll(QString());
        return fail(code::kRecordUnavailable, parts.join(QStringLiteral(". ")));
    }
    return code::kSuccess;
}

QString SoftBoard::openRecord(const RecordConfig& config, bool* inUse)
{
    const auto unavailable = [](const QString& problem) { return settings::printableExcerpt(problem, 200); };
    if (config.databasePath.isEmpty()) {
        closeRecord();
        return {};
    }
    if (record_ && record_->path() != config.databasePath)
        closeRecord();
    if (!record_) {
        QString error;
        recordLock_ = record::BoardLock::take(config.databasePath, &error, inUse);
        if (*inUse)
            return settings::printableExcerpt(error, 400);  // whole: it says what to do
        // Without a lock file (a read-only folder) the record says best what is wrong with it.
        QString openError;
        record_ = record::CallRecord::open(config.databasePath, &openError);
        if (!record_ || !recordLock_) {
            record_.reset();
            recordLock_.reset();
            return unavailable(openError.isEmpty() ? error : openError);
        }
    } else if (QString error; record_->health().pending > 0 && !record_->probe(&error)) {
        // Still refused since the last run: its events wait in memory.
        return unavailable(
            QStringLiteral("%1 (%2 evento(s) aguardam gravação)").arg(error).arg(record_->health().pending));
    } else {
        record_->appendLater({});  // what waits goes in off this thread
    }
    record_->closeAbandonedCalls(config.boardId);
    record_->setRetention(record::RetentionPolicy{config.keepDays, config.keepCalls});
    return {};
}

void SoftBoard::closeRecord()
{
    record_.reset();
    recordLock_.reset();
}

QString SoftBoard::startOutbox(const BoardConfig& config)
{
    if (!config.mqtt.configured && config.webhooks.empty())
        return {};
    if (!record_)
        return QStringLiteral("%1 publica as chamadas do registro, e o registro não está disponível ([record] database=)")
            .arg(config.mqtt.configured ? QStringLiteral("[mqtt]") : QStringLiteral("[webhook]"));
    const auto log = options_.mqttLog ? options_.mqttLog : [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    };
    QString error;
    for (const publish::WebhookSettings& settings : config.webhooks) {
        auto webhook = std::make_unique<publish::WebhookOutbox>(*record_, publish::WebhookOutbox::Options{settings, log});
        if (!webhook->start(&error)) {
            webhooks_.clear();
            return error;
        }
        webhooks_.push_back(std::move(webhook));
    }
    if (!config.mqtt.configured)
        return {};
    publish::MqttOutbox::Options outbox;
    outbox.settings = config.mqtt;
    outbox.portCount = static_cast<int>(config.ports.size());
    outbox.log = log;
    outbox_ = std::make_unique<publish::MqttOutbox>(*record_, std::move(outbox));
    if (!outbox_->start(&error)) {
        outbox_.reset();
        webhooks_.clear();
        return error;
    }
    return {};
}

void SoftBoard::stopOutbox()
{
    // What a webhook has not delivered waits in the record for the next start.
    webhooks_.clear();
    if (!outbox_)
        return;
    // The run's last events first, so they leave with the goodbye when the broker is there.
    record_->drain();
    outbox_->stop(1000);
    outbox_.reset();
}

QString SoftBoard::lostDevices() const
{
    QStringList lost;
    for (const OpenedCapture& opened : captures_) {
        if (opened.capture->lost())
            lost += QStringLiteral("Dispositivo de captura desconectado durante o uso: %1 (porta %2)")
                        .arg(settings::printableExcerpt(opened.device), QString::number(opened.port));
    }
    return lost.join(QStringLiteral(". "));
}

void SoftBoard::stopAll()
{
    pool_.reset();  // joins the workers: nothing more is posted after this
    if (record_) {
        // Calls still open end with the run; written off the thread that owns the board.
        std::vector<record::NewEvent> ends;
        for (const auto& port : ports_) {
            port->closeCall();
            for (record::NewEvent& event : port->takePass().record)
                ends.push_back(std::move(event));
        }
        record_->appendLater(std::move(ends));
    }
    stopOutbox();
    lostNotice_ = lostDevices();
    captures_.clear();
    ports_.clear();
    {
        const std::lock_guard lock(rulesMutex_);
        blocking_.reset();
        ruleCache_.reset();
    }
    started_ = false;
    ++run_;
}

std::optional<std::optional<record::RuleList>> SoftBoard::ruleListOf(const QString& number) const
{
    const std::lock_guard lock(rulesMutex_);
    if (!ruleCache_ || !blocking_)
        return std::nullopt;
    Caller caller;
    caller.number = number;
    caller.parsed = numbers::parseNumber(number, rulesArea_);
    return ruleCache_->current()->listOf(caller, blocking_->config.allowContacts, blocking_->localNow());
}

short SoftBoard::EndRamalix()
{
    if (!started_)
        return code::kNotStarted;
    stopAll();
    return code::kSuccess;
}

short SoftBoard::PickUp(short port, std::int32_t timeoutMs)
{
    short result = code::kSuccess;
    BoardPort* target = findPort(port, result);
    if (!target)
        return result;
    if (const QString refusal = checkRange("Tempo de atendimento", timeoutMs, kPickUpSettleRangeMs); !refusal.isEmpty())
        return fail(code::kInvalidArgument, QStringLiteral("%1 (porta %2)").arg(refusal, QString::number(port)));
    target->setOffHook(true, timeoutMs);
    return code::kSuccess;
}

short SoftBoard::HangUp(short port)
{
    short result = code::kSuccess;
    BoardPort* target = findPort(port, result);
    if (target)
        target->setOffHook(false, 0);
    return result;
}

short SoftBoard::SetSilenceThreshold(short port, short thresholdDb)
{
    return changeOptions(port, [thresholdDb](PortOptions& options) { return applyThreshold(options, thresholdDb); });
}

short SoftBoard::SetTwist(short port, short twist1, short twist2)
{
    return changeOptions(port, [twist1, twist2](PortOptions& options) { return applyTwist(options, twist1, twist2); });
}

short SoftBoard::EnableFskDetection(short& port, short on, short /*reserved*/)
{
    return changeOptions(port, [on](PortOptions& options) { return applyFsk(options, on); });
}

short SoftBoard::IdleSettings(short port, bool callerIdOn, short callerIdRings, short ringMergeGapMs, bool reportRings,
                              bool callerIdBeforeRing, short& signalling, short digitTimeoutMs, short maxDigits,
                              const QString& replacement)
{
    const IdleSettingsArgs args{callerIdOn, callerIdRings,  ringMergeGapMs, reportRings, callerIdBeforeRing,
                                signalling, digitTimeoutMs, maxDigits,      replacement};
    const short result =
        changeOptions(port, [&args](PortOptions& options) { return applyIdleSettings(options, args); });
    short ignored = code::kSuccess;
    if (BoardPort* target = findPort(port, ignored))
        signalling = signallingCode(target->options());
    return result;
}

short SoftBoard::PortCount()
{
    return static_cast<short>(ports_.size());
}

bool SoftBoard::IsStarted()
{
    return started_;
}

short SoftBoard::IdleStart(short port)
{
    short result = code::kSuccess;
    if (BoardPort* target = findPort(port, result)) {
        target->setMonitored(true);
        if (outbox_)
            outbox_->setMonitored(port, true);
    }
    return result;
}

short SoftBoard::IdleAbort(short port)
{
    short result = code::kSuccess;
    if (BoardPort* target = findPort(port, result)) {
        target->setMonitored(false);
        if (outbox_)
            outbox_->setMonitored(port, false);
    }
    return result;
}

short SoftBoard::GetReturnMessage(short& code, TextBuffer& buffer)
{
    if (code == code::kSuccess && !startNotice_.isEmpty()) {
        writeBoardText(messages_.text(code) + QStringLiteral(". ") + std::exchange(startNotice_, QString()), buffer);
        return code::kSuccess;
    }
    writeBoardText(messages_.text(code), buffer);
    return code::kSuccess;
}

QString SoftBoard::GetCallerName(short& port)
{
    if (!started_ || port < 1 || port > static_cast<int>(ports_.size()))
        return QStringLiteral(" ");
    return ports_[port - 1]->callerName();
}

short SoftBoard::GetVersion(TextBuffer& buffer, short which)
{
    switch (which) {
    case 0:
        writeBoardText(QStringLiteral("bina SoftBoard " BINA_SOFTBOARD_VERSION), buffer);
        return code::kSuccess;
    case 1:
        writeBoardText(QStringLiteral("spandsp " BINA_SPANDSP_VERSION), buffer);
        return code::kSuccess;
    default:
        return fail(code::kInvalidArgument,
                    QStringLiteral("Versão pedida inválida: %1 (use 0 ou 1)").arg(QString::number(which)));
    }
}

QString SoftBoard::numberText(const dsp::PortEvent& event)
{
    return record::shownNumber(QString::fromUtf8(event.callerId.number), event.callerId.reason);
}

void SoftBoard::endPass(std::uint64_t run, std::span<BoardPort* const> ports)
{
    std::vector<record::NewEvent> events;
    // Which of the pass's events are reported, and on which port.
    auto reported = std::make_shared<std::vector<std::pair<short, std::size_t>>>();
    for (BoardPort* port : ports) {
        if (!port->hasPassOutput())
            continue;
        BoardPort::PassOutput output = port->takePass();
        for (const std::size_t index : output.reported)
            reported->emplace_back(port->number(), events.size() + index);
        for (record::NewEvent& event : output.record)
            events.push_back(std::move(event));
    }
    if (events.empty())
        return;
    const auto post = [this, run, reported, gate = gate_](const std::vector<record::EventRow>& rows) {
        const std::lock_guard lock(gate->mutex);
        if (!gate->open)
            return;
        for (const auto& [port, index] : *reported)
            postEvent(run, port, rows[index]);
    };
    // With a record, every reported event goes out from its committed row, in order, and only once
    // the record has it on disk: a record that cannot commit yet holds them back. Without one, the
    // same rows without ids.
    if (record_) {
        record_->appendLater(std::move(events), reported->empty() ? record::GroupWriter::Committed() : post);
        return;
    }
    if (reported->empty())
        return;
    std::vector<record::EventRow> rows;
    rows.reserve(events.size());
    for (const record::NewEvent& event : events)
        rows.push_back(record::eventRow(event));
    post(rows);
}

void SoftBoard::postEvent(std::uint64_t run, short port, const record::EventRow& row)
{
    // Worker or record thread. Queued to this object: if it is destroyed first, Qt discards the call.
    if (options_.onQueued)
        options_.onQueued(port, row);
    QMetaObject::invokeMethod(
        this, [this, run, port, row] { deliver(run, port, row); }, Qt::QueuedConnection);
}

void SoftBoard::deliver(std::uint64_t run, short port, const record::EventRow& row)
{
    if (run != run_ || !started_)
        return;
    BoardPort& target = *ports_[port - 1];
    if (!target.monitored())
        return;
    if (row.type == record::EventType::Ring) {
        emit OnRing(port);
        return;
    }
    if (row.type == record::EventType::Blocked) {
        emit OnCallBlocked(port, record::shownNumber(row.number, row.reason), row.rule);
        return;
    }
    // The line's name, else the contact's for the number.
    const QString& name = row.lineName.isEmpty() ? row.contactName : row.lineName;
    target.setCallerName(name.isEmpty() ? QStringLiteral(" ") : name);
    emit OnCallerId(port, record::shownNumber(row.number, row.reason));
}

}  // namespace bina::softboard
