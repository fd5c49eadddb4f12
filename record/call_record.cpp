#include "record/call_record.h"

#include "record/background_queue.h"
#include "record/group_writer.h"
#include "record/schema.h"
#include "record/sqlite_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <unordered_map>

namespace bina::record {

namespace {

// A board waits this long for another program's write (bina-history importing) before it keeps
// its events for the next pass.
constexpr int kWriterBusyMs = 250;
constexpr int kReaderBusyMs = 2000;
// While it opens, the record waits this long for another program opening it at the same moment
// (creating it, switching it to WAL, upgrading it).
constexpr auto kOpeningBusy = std::chrono::seconds(5);
// Events kept in memory while the disk refuses them (about 300 bytes each).
constexpr std::size_t kMaxPending = 200'000;
// Handed to the writer thread and not yet committed, before the workers wait for it.
constexpr std::size_t kMaxQueued = 100'000;
// How often the writer tries again while events wait (on top of kWriterBusyMs per attempt).
constexpr std::chrono::milliseconds kRetry{250};
constexpr std::int64_t kCallsBetweenSweeps = 10'000;
constexpr auto kSweepPeriod = std::chrono::hours(1);
constexpr int kPruneChunk = 2000;
// WAL frames (pages) after which the record's own thread copies them into the file.
constexpr int kCheckpointFrames = 1000;
// Frames after which the writer itself empties the WAL, should the record's own thread not keep
// up (each frame is a 4 KiB page and a 24-byte header).
constexpr int kMostWalFrames = 1500;
// What a WAL emptied by a checkpoint is cut back to when it starts again.
constexpr int kWalSizeLimit = 4 << 20;

// Runs `step` again while another program holds the lock it needs, until kOpeningBusy has passed
// (switching to WAL takes no busy handler: SQLite says busy at once).
template <typename Step>
auto retriedWhileBusy(Step step)
{
    const auto deadline = std::chrono::steady_clock::now() + kOpeningBusy;
    for (;;) {
        try {
            return step();
        } catch (const SqliteError& e) {
            const int code = e.code() & 0xff;
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void configure(Connection& connection, int busyMs)
{
    // Not a parameter anywhere in SQLite's pragmas; the value is our own constant.
    connection.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyMs).toUtf8().constData());
    connection.exec("PRAGMA foreign_keys = ON");
}

bool usesWal(Connection& connection)
{
    Statement journal(connection, "PRAGMA journal_mode = WAL");
    return journal.step() && journal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

// Inside a transaction: changes a page and puts it back.
void writeProbe(Connection& connection)
{
    connection.exec(
        "INSERT OR REPLACE INTO cursors(consumer, event_id) VALUES('', 0); DELETE FROM cursors WHERE consumer = ''");
}

}  // namespace

// The board's statements, prepared once.
struct WriteStatements {
    explicit WriteStatements(Connection& c)
        : insertCall(c, "INSERT INTO calls(board_id, port, start_ms, end_ms, rings, number, number_key, reason,"
                        " line_name, contact_name, signalling, answered_ms, hung_up_ms, e164, national, kind, place,"
                        " blocked_ms, block_rule, block_rule_id, dialled, line, outgoing)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,"
                        " ?20, ?21, ?22, ?23)"),
          updateCall(c, "UPDATE calls SET end_ms = ?2, rings = ?3, number = ?4, number_key = ?5, reason = ?6,"
                        " line_name = ?7, contact_name = ?8, signalling = ?9, answered_ms = ?10, hung_up_ms = ?11,"
                        " e164 = ?12, national = ?13, kind = ?14, place = ?15, blocked_ms = ?16, block_rule = ?17,"
                        " block_rule_id = ?18, dialled = ?19 WHERE id = ?1"),
          insertEvent(c, "INSERT INTO events(call_id, time_ms, type, rings, answered, number, reason, line_name,"
                         " contact_name, signalling, e164, national, kind, place, blocked, rule, rule_id)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"),
          findContact(c, CallRecord::kContactOfNumber)
    {}
    Statement insertCall;
    Statement updateCall;
    Statement insertEvent;
    Statement findContact;
};

namespace {

// Each number a call has is parsed once, on the writer, with the port's area code. A call read
// back from the file (closed after a crash) already has its forms.
const numbers::ParsedNumber& parsedNumber(const NewEvent& event)
{
    CallSlot& slot = *event.call;
    const CallRow& call = event.state;
    if (slot.parsed && slot.parsedFrom == call.number)
        return slot.number;
    if (call.kind != numbers::Kind::None)
        slot.number = numbers::ParsedNumber{call.e164, call.national, call.kind, call.place,
                                            numbers::numberKey(call.number, event.area)};
    else
        slot.number = numbers::parseNumber(call.number, event.area);
    slot.parsed = true;
    slot.parsedFrom = call.number;
    return slot.number;
}

}  // namespace

CallRecord::CallRecord(QString path, std::unique_ptr<Connection> writer, std::unique_ptr<Connection> reader,
                       std::unique_ptr<Connection> checkpointer)
    : path_(std::move(path)), writer_(std::move(writer)), statements_(std::make_unique<WriteStatements>(*writer_)),
      reader_(std::move(reader)), checkpointer_(std::move(checkpointer)), listeners_(std::make_shared<ListenerList>()),
      background_(std::make_unique<BackgroundQueue>()),
      writerThread_(std::make_unique<GroupWriter>(
          [this](std::vector<GroupWriter::HandOver> handOvers) {
              const std::lock_guard lock(writeMutex_);
              for (GroupWriter::HandOver& handOver : handOvers)
                  queue(std::move(handOver));
              return commitPending(nullptr);
          },
          kMaxQueued, kRetry))
{
    writer_->onWalCommit([this](int frames) {
        walFrames_ = frames;
        if (frames < kCheckpointFrames || checkpointQueued_.exchange(true))
            return;
        background_->post([this] {
            checkpointQueued_ = false;
            const std::lock_guard copying(checkpointMutex_);
            try {
                // A commit may add frames while the copy runs; the WAL starts again (and is cut
                // back to kWalSizeLimit) only once every frame has been copied.
                for (int round = 0; round < 3; ++round) {
                    const Connection::CheckpointResult done = checkpointer_->checkpoint();
                    if (done.copiedFrames >= done.walFrames)
                        break;
                }
            } catch (const SqliteError& e) {
                qWarning("%s", qUtf8Printable(describe(e.text())));
            }
        });
    });
}

CallRecord::~CallRecord()
{
    // What the record's own thread still has to write runs before the connections close; a
    // prune does not hold up the program's end.
    closing_ = true;
    writerThread_->finish();
    background_->finish();
}

bool CallRecord::probe(QString* error)
{
    return write(writeProbe, error);
}

QString CallRecord::describe(const QString& cause) const
{
    return QStringLiteral("Registro de chamadas %1: %2").arg(QDir::toNativeSeparators(path_), cause);
}

std::unique_ptr<CallRecord> CallRecord::open(const QString& path, QString* error)
{
    const auto failed = [&](const QString& cause) {
        if (error)
            *error = QStringLiteral("Registro de chamadas %1: %2").arg(QDir::toNativeSeparators(path), cause);
        return nullptr;
    };
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return failed(QStringLiteral("não é um arquivo"));
    if (!QDir().mkpath(info.absolutePath()))
        return failed(
            QStringLiteral("não foi possível criar a pasta %1").arg(QDir::toNativeSeparators(info.absolutePath())));
    // SQLite would only say it cannot open the file; say which of the two refuses writing.
    if (!QFileInfo(info.absolutePath()).isWritable())
        return failed(QStringLiteral("pasta somente leitura (sem permissão de escrita)"));
    if (info.exists() && !info.isWritable())
        return failed(QStringLiteral("arquivo somente leitura (sem permissão de escrita)"));
    try {
        auto writer = std::make_unique<Connection>(path, true);
        configure(*writer, static_cast<int>(std::chrono::milliseconds(kOpeningBusy).count()));
        if (!retriedWhileBusy([&] { return usesWal(*writer); }))
            return failed(QStringLiteral("não foi possível usar o diário WAL (pasta sem permissão de escrita?)"));
        // WAL with NORMAL: a commit survives the program being killed; a power cut may take the
        // last moments but never damages the file.
        writer->exec(QStringLiteral("PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0;"
                                    " PRAGMA journal_size_limit = %1")
                         .arg(kWalSizeLimit)
                         .toUtf8()
                         .constData());
        retriedWhileBusy([&] { upgradeSchema(*writer); });
        {
            // One real write now, so a file or folder that refuses writes shows at open.
            Transaction probe(*writer);
            writeProbe(*writer);
            probe.commit();
        }
        configure(*writer, kWriterBusyMs);
        // A WAL left large (by a program that never checkpointed, or killed) goes back to nothing.
        if (QFileInfo(path + QStringLiteral("-wal")).size() > kWalSizeLimit)
            writer->checkpoint(Connection::CheckpointMode::Truncate);
        auto reader = std::make_unique<Connection>(path, false);
        configure(*reader, kReaderBusyMs);
        auto checkpointer = std::make_unique<Connection>(path, false);
        configure(*checkpointer, kReaderBusyMs);
        return std::unique_ptr<CallRecord>(
            new CallRecord(path, std::move(writer), std::move(reader), std::move(checkpointer)));
    } catch (const SqliteError& e) {
        return failed(e.text());
    }
}

CallHandle CallRecord::newCall()
{
    return std::make_shared<CallSlot>();
}

bool CallRecord::append(std::vector<NewEvent> events, std::vector<EventRow>* committed)
{
    const std::lock_guard lock(writeMutex_);
    queue(GroupWriter::HandOver{std::move(events), {}});
    return commitPending(committed);
}

void CallRecord::appendLater(std::vector<NewEvent> events, GroupWriter::Committed then)
{
    writerThread_->push(GroupWriter::HandOver{std::move(events), std::move(then)});
}

void CallRecord::queue(GroupWriter::HandOver handOver)
{
    if (handOver.events.empty()) {
        // Nothing to wait for: told at once (after whatever waits would be the same order).
        if (handOver.then && pending_.empty())
            handOver.then({});
        else if (handOver.then)
            pending_.push_back(std::move(handOver));
        return;
    }
    pendingEvents_ += handOver.events.size();
    pending_.push_back(std::move(handOver));
}

QString CallRecord::lookUpContact(const QString& number, const QString& key)
{
    if (key.isEmpty())
        return {};
    Statement& find = statements_->findContact;
    find.reset();
    find.bind(1, key).bind(2, numbers::digitsOnly(number));
    const QString name = find.step() ? find.text(0) : QString();
    find.reset();
    return name;
}

bool CallRecord::commitPending(std::vector<EventRow>* committed)
{
    if (pendingEvents_ == 0) {
        // Only hand-overs without events: nothing to write for them.
        for (GroupWriter::HandOver& handOver : std::exchange(pending_, {}))
            handOver.then({});
        return true;
    }
    std::vector<EventRow> rows;
    rows.reserve(pendingEvents_);
    // Ids of calls inserted by this transaction; kept only if it commits.
    std::unordered_map<CallSlot*, std::int64_t> inserted;
    try {
        Transaction transaction(*writer_);
        for (const GroupWriter::HandOver& handOver : pending_) {
            for (const NewEvent& event : handOver.events)
                rows.push_back(writeEvent(event, inserted));
        }
        transaction.commit();
    } catch (const SqliteError& e) {
        ++health_.failures;
        while (pendingEvents_ > kMaxPending) {
            const std::size_t given = pending_.front().events.size();
            pending_.pop_front();
            pendingEvents_ -= given;
            health_.dropped += given;
        }
        health_.pending = pendingEvents_;
        const QString text = describe(QStringLiteral("não foi possível gravar: %1").arg(e.text()));
        if (!health_.failing || text != health_.lastError)
            qWarning("%s (%zu evento(s) aguardam gravação; as chamadas só são mostradas depois de gravadas)",
                     qUtf8Printable(text), pendingEvents_);
        health_.failing = true;
        health_.lastError = text;
        return false;
    }

    for (const auto& [slot, id] : inserted)
        slot->id = id;
    if (walFrames_ >= kMostWalFrames) {
        try {
            // After the copy the record's own thread may be making: SQLite runs one at a time.
            const std::lock_guard copying(checkpointMutex_);
            writer_->checkpoint(Connection::CheckpointMode::Truncate);
        } catch (const SqliteError& e) {
            qWarning("%s", qUtf8Printable(describe(e.text())));
        }
    }
    const std::deque<GroupWriter::HandOver> done = std::exchange(pending_, {});
    pendingEvents_ = 0;
    if (health_.failing)
        qInfo("%s", qUtf8Printable(describe(QStringLiteral("gravação retomada"))));
    health_.failing = false;
    health_.pending = 0;
    callsSinceSweep_ += static_cast<std::int64_t>(inserted.size());
    if (retention_ && callsSinceSweep_ >= kCallsBetweenSweeps) {
        callsSinceSweep_ = 0;
        const RetentionPolicy policy = *retention_;
        background_->post([this, policy] { prune(policy); });
    }
    listeners_->notify(rows);
    // Each hand-over's own rows, in the order they came.
    auto next = rows.begin();
    for (const GroupWriter::HandOver& handOver : done) {
        const auto end = next + static_cast<std::ptrdiff_t>(handOver.events.size());
        if (handOver.then)
            handOver.then(std::vector<EventRow>(next, end));
        next = end;
    }
    if (committed)
        committed->insert(committed->end(), rows.begin(), rows.end());
    return true;
}

EventRow CallRecord::writeEvent(const NewEvent& event, std::unordered_map<CallSlot*, std::int64_t>& inserted)
{
    const CallRow& call = event.state;
    const numbers::ParsedNumber& parsed = parsedNumber(event);
    const QString kind = numbers::kindWord(parsed.kind);
    std::int64_t callId = event.call->id;
    if (callId == 0) {
        const auto found = inserted.find(event.call.get());
        callId = found != inserted.end() ? found->second : 0;
    }
    // The contact as it is when the caller ID is committed; the call's later events keep it.
    if (event.type == EventType::CallerId)
        event.call->contactName = lookUpContact(call.number, parsed.key);
    const QString contact = event.call->contactName.value_or(call.contactName);

    Statement& callStatement = callId == 0 ? statements_->insertCall : statements_->updateCall;
    callStatement.reset();
    if (callId == 0)
        callStatement.bind(1, call.boardId)
            .bind(2, std::int64_t{call.port})
            .bind(3, toMs(call.startUtc))
            .bind(4, toOptionalMs(call.endUtc));
    else
        callStatement.bind(1, callId).bind(2, toOptionalMs(call.endUtc));
    const int base = callId == 0 ? 4 : 2;
    callStatement.bind(base + 1, std::int64_t{call.rings})
        .bind(base + 2, call.number)
        .bind(base + 3, parsed.key)
        .bind(base + 4, call.reason)
        .bind(base + 5, call.lineName)
        .bind(base + 6, contact)
        .bind(base + 7, call.signalling)
        .bind(base + 8, toOptionalMs(call.answeredUtc))
        .bind(base + 9, toOptionalMs(call.hungUpUtc))
        .bind(base + 10, parsed.e164)
        .bind(base + 11, parsed.national)
        .bind(base + 12, kind)
        .bind(base + 13, parsed.place)
        .bind(base + 14, toOptionalMs(call.blockedUtc))
        .bind(base + 15, call.blockRule);
    if (call.blockRuleId > 0)
        callStatement.bind(base + 16, call.blockRuleId);
    callStatement.bind(base + 17, call.dialled);
    if (callId == 0)
        callStatement.bind(22, call.line).bind(23, std::int64_t{call.outgoing});
    callStatement.run();
    if (callId == 0) {
        callId = writer_->lastInsertId();
        inserted.emplace(event.call.get(), callId);
    }

    Statement& insert = statements_->insertEvent;
    insert.reset();
    insert.bind(1, callId)
        .bind(2, toMs(event.timeUtc))
        .bind(3, static_cast<std::int64_t>(event.type))
        .bind(4, std::int64_t{call.rings})
        .bind(5, std::int64_t{call.answered()})
        .bind(15, std::int64_t{call.blocked});
    if (call.blocked)
        insert.bind(16, call.blockRule).bind(17, call.blockRuleId);
    if (event.type == EventType::CallerId) {
        insert.bind(6, call.number)
            .bind(7, call.reason)
            .bind(8, call.lineName)
            .bind(9, contact)
            .bind(10, call.signalling)
            .bind(11, parsed.e164)
            .bind(12, parsed.national)
            .bind(13, kind)
            .bind(14, parsed.place);
    }
    insert.run();

    EventRow row = eventRow(event);
    row.id = writer_->lastInsertId();
    row.callId = callId;
    row.e164 = parsed.e164;
    row.national = parsed.national;
    row.kind = parsed.kind;
    row.place = parsed.place;
    row.contactName = contact;
    return row;
}

WriteHealth CallRecord::health() const
{
    const std::lock_guard lock(writeMutex_);
    return health_;
}

bool CallRecord::write(const std::function<void(Connection&)>& work, QString* error)
{
    const std::lock_guard lock(writeMutex_);
    try {
        Transaction transaction(*writer_);
        work(*writer_);
        transaction.commit();
        return true;
    } catch (const SqliteError& e) {
        if (error)
            *error = describe(e.text());
        return false;
    }
}

void CallRecord::closeAbandonedCalls(const QString& boardId)
{
    // Only calls already there: the board's new calls may be in by the time this runs.
    std::int64_t newest = 0;
    {
        const std::lock_guard lock(readMutex_);
        try {
            Statement last(*reader_, "SELECT coalesce(max(id), 0) FROM calls");
            if (last.step())
                newest = last.integer(0);
        } catch (const SqliteError& e) {
            qWarning("%s", qUtf8Printable(describe(e.text())));
            return;
        }
    }
    background_->post([this, boardId, newest] {
        const std::lock_guard lock(writeMutex_);
        std::vector<NewEvent> ends;
        try {
            Statement open(*writer_,
                           "SELECT id, coalesce((SELECT max(time_ms) FROM events WHERE call_id = calls.id), start_ms)"
                           " FROM calls WHERE end_ms IS NULL AND board_id = ?1 AND id <= ?2 ORDER BY id");
            open.bind(1, boardId).bind(2, newest);
            std::vector<std::pair<std::int64_t, std::int64_t>> found;
            while (open.step())
                found.emplace_back(open.integer(0), open.integer(1));
            for (const auto& [id, lastMs] : found) {
                std::optional<CallRow> row = call(id);
                if (!row)
                    continue;
                NewEvent end;
                end.call = newCall();
                end.call->id = id;
                end.state = *row;
                end.state.endUtc = fromMs(lastMs);
                end.timeUtc = end.state.endUtc;
                appendCallEnd(ends, std::move(end));
            }
        } catch (const SqliteError& e) {
            qWarning("%s", qUtf8Printable(describe(e.text())));
            return;
        }
        append(std::move(ends));
    });
}

void CallRecord::setRetention(RetentionPolicy policy)
{
    {
        const std::lock_guard lock(writeMutex_);
        retention_ = policy;
    }
    background_->post([this, policy] { prune(policy); });
    background_->setPeriodic([this, policy] { prune(policy); },
                             std::chrono::duration_cast<std::chrono::milliseconds>(kSweepPeriod));
}

std::int64_t CallRecord::prune(const RetentionPolicy& policy, QString* error)
{
    std::int64_t removed = 0;
    // In small transactions, so the board's commits go in between.
    const auto deleteChunks = [&](const char* sql, std::int64_t bound) {
        for (;;) {
            int changes = 0;
            const bool ok = write(
                [&](Connection& c) {
                    Statement(c, sql).bind(1, bound).bind(2, std::int64_t{kPruneChunk}).run();
                    changes = c.changes();
                },
                error);
            if (!ok)
                return false;
            removed += changes;
            if (changes < kPruneChunk || closing_)
                return true;
        }
    };
    if (policy.keepCalls > 0) {
        std::int64_t firstKept = 0;
        {
            const std::lock_guard lock(readMutex_);
            try {
                Statement kept(*reader_, "SELECT id FROM calls ORDER BY id DESC LIMIT 1 OFFSET ?1");
                kept.bind(1, policy.keepCalls - 1);
                if (kept.step())
                    firstKept = kept.integer(0);
            } catch (const SqliteError& e) {
                if (error)
                    *error = describe(e.text());
                return -1;
            }
        }
        if (firstKept > 0 &&
            !deleteChunks("DELETE FROM calls WHERE id IN (SELECT id FROM calls WHERE id < ?1 ORDER BY id LIMIT ?2)",
                          firstKept))
            return -1;
    }
    if (policy.keepDays > 0) {
        const std::int64_t cutoff = toMs(QDateTime::currentDateTimeUtc()) - std::int64_t{policy.keepDays} * 86'400'000;
        if (!deleteChunks(
                "DELETE FROM calls WHERE id IN (SELECT id FROM calls WHERE start_ms < ?1 ORDER BY start_ms LIMIT ?2)",
                cutoff))
            return -1;
    }
    return removed;
}

void CallRecord::drain()
{
    writerThread_->drain();
    background_->drain();
}

std::int64_t CallRecord::cursor(const QString& consumer) const
{
    return storedCursor(consumer).value_or(0);
}

std::optional<std::int64_t> CallRecord::storedCursor(const QString& consumer) const
{
    const std::lock_guard lock(readMutex_);
    try {
        Statement select(*reader_, "SELECT event_id FROM cursors WHERE consumer = ?1");
        select.bind(1, consumer);
        if (select.step())
            return select.integer(0);
    } catch (const SqliteError&) {
    }
    return std::nullopt;
}

bool CallRecord::setCursor(const QString& consumer, std::int64_t id, QString* error)
{
    return write(
        [&](Connection& c) {
            Statement(c, "INSERT INTO cursors(consumer, event_id) VALUES(?1, ?2)"
                         " ON CONFLICT(consumer) DO UPDATE SET event_id = excluded.event_id")
                .bind(1, consumer)
                .bind(2, id)
                .run();
        },
        error);
}

Subscription CallRecord::subscribe(EventListener listener)
{
    return Subscription(listeners_, listeners_->add(std::move(listener)));
}

}  // namespace bina::record
