#pragma once

#include "record/call_rules.h"
#include "record/central_set.h"
#include "record/group_writer.h"
#include "record/reader.h"
#include "record/record_types.h"
#include "record/subscription.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bina::record {

class BackgroundQueue;
class Connection;
struct WriteStatements;

// The call record: calls, their events, consumers' cursors and contacts in one SQLite file
// (WAL journal, foreign keys on, schema version checked and upgraded at open). Thread-safe.
// Writes go through one connection, reads through another, so a reader never waits for a commit.
//
// The board hands the events of each worker pass to appendLater() with what to do once they are
// on disk (deliver them); the record's writer thread commits everything handed over meanwhile in
// one transaction, looking up each caller ID's contact inside it, tells the listeners, then runs
// those with the committed rows. So an event delivered anywhere is already on disk, and the
// workers never wait for it. A write that fails (full disk, read-only file, another program
// holding the write lock) keeps its events, and what waits on them, in memory: the writer tries
// again every few hundred milliseconds and they go in, and only then on, with the first write
// that succeeds; health() says what could not be written.
class CallRecord final : public Reader {
public:
    // Opens or creates the file (and its folder). Null with `error` set (Portuguese) when it
    // cannot be used: not writable, full, another program's file, newer than this program.
    static std::unique_ptr<CallRecord> open(const QString& path, QString* error);
    ~CallRecord() override;
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    QString path() const { return path_; }

    // --- The board's writes ---
    static CallHandle newCall();
    // Commits the events (after any still pending) in one transaction. True when committed; the
    // rows committed, with their ids, go to `committed` and to every listener before it returns.
    bool append(std::vector<NewEvent> events, std::vector<EventRow>* committed = nullptr);
    // The same on the record's writer thread, grouped with whatever else is handed over by then;
    // `then` runs there with these events' rows once they are committed, after the listeners. If
    // they cannot be committed yet, `then` waits with them (it never runs for events given up, or
    // still waiting when the record closes). With no events it retries what is pending. Waits
    // only while the writer is far behind.
    void appendLater(std::vector<NewEvent> events, GroupWriter::Committed then = {});
    // One small write, to see whether the file takes writes now; false with `error` if not.
    bool probe(QString* error = nullptr);
    // Calls of this board already in the record and left open by a run that ended without
    // closing them (a crash) end at their last event; on the record's own thread. Calls that
    // come in after this call are not touched.
    void closeAbandonedCalls(const QString& boardId);
    // Pruning on the record's own thread now and every hour, and after many new calls.
    void setRetention(RetentionPolicy policy);
    // Prunes now, on the calling thread; the number of calls removed, or -1 on failure.
    std::int64_t prune(const RetentionPolicy& policy, QString* error = nullptr);
    // Waits until what was handed to the record's threads has been done.
    void drain();
    WriteHealth health() const;

    // --- Readers (MQTT outbox, NCID, remote board, bina-history) ---
    // Events with id > afterId, oldest first, at most `limit`.
    std::vector<EventRow> eventsAfter(std::int64_t afterId, int limit, QString* error = nullptr) const override;
    std::int64_t lastEventId() const override;
    // The newest event older than `timeUtc` (0 when there is none).
    std::int64_t lastEventIdBefore(const QDateTime& timeUtc) const;
    std::vector<CallRow> recentCalls(int limit) const;
    std::vector<QString> boards(QString* error = nullptr) const override;
    std::vector<CallRow> findCalls(const CallQuery& query, QString* error = nullptr) const override;
    std::int64_t countCalls(const CallQuery& query, QString* error = nullptr) const override;
    std::optional<CallRow> call(std::int64_t id) const override;
    // Calls per port / per day (local date, yyyy-MM-dd), with `query`'s port and dates applied.
    // The board's ports only; the calls of gateways' lines are counted per line.
    std::vector<std::pair<int, std::int64_t>> callsPerPort(const CallQuery& query, QString* error = nullptr) const;
    std::vector<std::pair<QString, std::int64_t>> callsPerLine(const CallQuery& query, QString* error = nullptr) const;
    std::vector<std::pair<QString, std::int64_t>> callsPerDay(const CallQuery& query, QString* error = nullptr) const;
    // Calls per kind of number (Kind::None: calls without one), most first.
    std::vector<std::pair<numbers::Kind, std::int64_t>> callsPerKind(const CallQuery& query,
                                                                     QString* error = nullptr) const override;
    // Answered, missed and blocked calls among those the query matches (CallRow's words).
    OutcomeCounts outcomeCounts(const CallQuery& query, QString* error = nullptr) const override;
    CallReport report(const CallQuery& query, QString* error = nullptr) const override;
    bool markReturned(std::int64_t callId, const QString& user, QString* error = nullptr) override;

    // The last event id a consumer has finished with (0 when it has none yet).
    std::int64_t cursor(const QString& consumer) const;
    // The same, unset when the consumer has never stored one.
    std::optional<std::int64_t> storedCursor(const QString& consumer) const;
    bool setCursor(const QString& consumer, std::int64_t id, QString* error = nullptr);

    // Called after each commit with the rows committed, in id order, on the committing thread
    // (the record's writer thread, or whoever called append), before the rows are delivered to
    // the board's user (the window or bina-board). Must return quickly (hand the rows to a thread
    // of its own); may call the record.
    Subscription subscribe(EventListener listener);

    // --- Contacts: numbers matched in any spelling (numbers::numberKey) ---
    // Where contacts' numbers are dialled from: their local numbers take this area code (the
    // board's [board] ddd=). Default: Brazil, no area code.
    void setLocalArea(const numbers::LocalArea& area);
    numbers::LocalArea localArea() const override;
    // `area`: where the number was heard (the port's area code).
    std::optional<QString> contactName(const QString& number, const numbers::LocalArea& area = {}) const;
    // Adds or renames; false (with `error`) for a number without digits or a failed write.
    bool setContact(const QString& number, const QString& name, QString* error = nullptr) override;
    // False when there was no such contact (error empty) or the write failed (error set).
    bool removeContact(const QString& number, QString* error = nullptr) override;
    std::vector<Contact> contacts(QString* error = nullptr) const override;
    // All in one transaction: either every contact is stored or none.
    bool importContacts(const std::vector<Contact>& contacts, QString* error = nullptr) override;

    // --- Users of the call panel: passwords stored only as memory-hard hashes ---
    bool setUser(const QString& name, const QString& role, const QByteArray& password,
                 QString* error = nullptr) override;
    bool removeUser(const QString& name, QString* error = nullptr) override;
    std::vector<User> users(QString* error = nullptr) const override;
    std::optional<User> user(const QString& name) const override;
    std::optional<User> checkPassword(const QString& name, const QByteArray& password) const override;

    // --- Block and allow rules (the board's blocking decision reads them through a cache) ---
    // Stores the rule and gives its id; the same rule again (list, target, key and window) keeps
    // its id and takes the new reason. Null with `error` on a failed write.
    std::optional<std::int64_t> addRule(const CallRule& rule, QString* error = nullptr) override;
    // All in one transaction: either every rule is stored or none.
    bool importRules(const std::vector<CallRule>& rules, QString* error = nullptr) override;
    // False when there was no such rule (error empty) or the write failed (error set).
    bool removeRule(std::int64_t id, QString* error = nullptr) override;
    // Removes every rule of `list` with this key and target (a number in any spelling removes
    // its rules); how many, or -1 on failure.
    int removeRules(RuleList list, const CallRule& like, QString* error = nullptr) override;
    // Oldest first; every list when `list` is empty.
    std::vector<CallRule> rules(std::optional<RuleList> list = std::nullopt, QString* error = nullptr) const override;
    // Grows whenever a rule or a contact is added, changed or removed, by this or another program.
    std::int64_t rulesVersion() const;
    // Every contact's key, the organisation's too (for allowing contacts).
    std::vector<QString> contactKeys(QString* error = nullptr) const;

    // --- The organisation's contacts and rules, as the collector last sent them ---
    // They name calls after the board's own contacts, and their rules apply beside the board's.
    // Replaces the copy whole in one transaction: contacts keyed with this board's area, rules as
    // made for it (makeRule with localArea()).
    bool replaceCentral(const CentralSet& set, QString* error = nullptr);
    std::optional<CentralSet> centralCopy(QString* error = nullptr) const;

private:
    CallRecord(QString path, std::unique_ptr<Connection> writer, std::unique_ptr<Connection> reader,
               std::unique_ptr<Connection> checkpointer);
    // Under writeMutex_: adds a hand-over to what the next commit writes.
    void queue(GroupWriter::HandOver handOver);
    bool commitPending(std::vector<EventRow>* committed);
    // Inside commitPending's transaction: the event's call and event rows; its committed row.
    EventRow writeEvent(const NewEvent& event, std::unordered_map<CallSlot*, std::int64_t>& inserted);
    friend struct WriteStatements;  // prepares kContactOfNumber for the writer
    // A number's contact, ?1 its key and ?2 its digits: one stored by digits alone (not placed
    // when it was added) still names the call; one by its key comes first, and the board's own
    // before the organisation's (the shop knows its callers best). The writer's lookup inside a
    // commit and contactName() ask the same.
    static constexpr const char* kContactOfNumber =
        "SELECT name FROM (SELECT name, number_key = ?1 AS exact, 0 AS central FROM contacts"
        " WHERE number_key IN (?1, ?2) UNION ALL SELECT name, number_key = ?1, 1 FROM central_contacts"
        " WHERE number_key IN (?1, ?2)) ORDER BY central, exact DESC LIMIT 1";
    // The contact for a number whose key (numbers::numberKey) is `key`; empty when none.
    QString lookUpContact(const QString& number, const QString& key);
    // Runs `work` on the writer in one transaction; false with `error` on failure.
    bool write(const std::function<void(Connection&)>& work, QString* error);
    QString describe(const QString& cause) const;

    const QString path_;
    mutable std::recursive_mutex writeMutex_;  // a listener may call back (setCursor)
    std::unique_ptr<Connection> writer_;
    std::unique_ptr<WriteStatements> statements_;
    std::deque<GroupWriter::HandOver> pending_;
    std::size_t pendingEvents_ = 0;
    WriteHealth health_;
    std::int64_t callsSinceSweep_ = 0;
    std::optional<RetentionPolicy> retention_;
    std::atomic<bool> closing_{false};  // a prune under way stops between its transactions

    mutable std::mutex readMutex_;
    std::unique_ptr<Connection> reader_;

    // Checkpoints run on the record's own thread, on a connection of their own, so a commit
    // never waits for the WAL to be copied into the file (and synced).
    std::unique_ptr<Connection> checkpointer_;
    std::atomic<bool> checkpointQueued_{false};
    std::mutex checkpointMutex_;  // one checkpoint at a time: the writer's waits for this thread's
    int walFrames_ = 0;  // in the WAL after the writer's latest commit; writer only

    mutable std::mutex areaMutex_;
    numbers::LocalArea localArea_;

    std::shared_ptr<ListenerList> listeners_;
    // Last: their threads stop before the rest goes.
    std::unique_ptr<BackgroundQueue> background_;
    std::unique_ptr<GroupWriter> writerThread_;
};

}  // namespace bina::record
