#pragma once

#include "numbers/phone_number.h"
#include "record/call_rules.h"
#include "record/record_types.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace bina::record {

// What the call panel and bina-history read from a call record and the changes they make there,
// whatever holds the record: the board's SQLite file (CallRecord) or the central PostgreSQL
// database of many boards (collector::CentralReader). Every
// member is thread-safe and may be called from any thread; a failure gives an empty answer (or
// false) with a Portuguese `error`.
class Reader {
public:
    virtual ~Reader() = default;

    // --- Calls and their events ---
    // Newest first, the query's limit and offset applied.
    virtual std::vector<CallRow> findCalls(const CallQuery& query, QString* error = nullptr) const = 0;
    // How many calls the query selects, ignoring its limit and offset.
    virtual std::int64_t countCalls(const CallQuery& query, QString* error = nullptr) const = 0;
    virtual std::optional<CallRow> call(std::int64_t id) const = 0;
    // Events with id > afterId, oldest first, at most `limit`.
    virtual std::vector<EventRow> eventsAfter(std::int64_t afterId, int limit, QString* error = nullptr) const = 0;
    virtual std::int64_t lastEventId() const = 0;
    // The boards whose calls it holds, by id (a board's own file: those of its latest calls).
    virtual std::vector<QString> boards(QString* error = nullptr) const = 0;
    virtual CallReport report(const CallQuery& query, QString* error = nullptr) const = 0;
    // Answered, missed and blocked calls among those the query matches (CallRow's words).
    virtual OutcomeCounts outcomeCounts(const CallQuery& query, QString* error = nullptr) const = 0;
    // Calls per kind of number (Kind::None: calls without one), most first.
    virtual std::vector<std::pair<numbers::Kind, std::int64_t>> callsPerKind(const CallQuery& query,
                                                                             QString* error = nullptr) const = 0;
    // Marks a missed call returned by `user` now. False with `error` when there is no such call,
    // it was not missed, or the write failed; marking it again keeps the first mark.
    virtual bool markReturned(std::int64_t callId, const QString& user, QString* error = nullptr) = 0;

    // --- Contacts ---
    virtual std::vector<Contact> contacts(QString* error = nullptr) const = 0;
    virtual bool setContact(const QString& number, const QString& name, QString* error = nullptr) = 0;
    virtual bool removeContact(const QString& number, QString* error = nullptr) = 0;
    virtual bool importContacts(const std::vector<Contact>& contacts, QString* error = nullptr) = 0;

    // --- Block and allow rules ---
    // Oldest first; every list when `list` is empty.
    virtual std::vector<CallRule> rules(std::optional<RuleList> list = std::nullopt, QString* error = nullptr) const = 0;
    // Its id; the same rule again keeps its id and takes the new reason. Null with `error`.
    virtual std::optional<std::int64_t> addRule(const CallRule& rule, QString* error = nullptr) = 0;
    // False when there was no such rule (error empty) or the write failed (error set).
    virtual bool removeRule(std::int64_t id, QString* error = nullptr) = 0;
    // All in one transaction: either every rule is stored or none.
    virtual bool importRules(const std::vector<CallRule>& rules, QString* error = nullptr) = 0;
    // Removes every rule of `list` with this key and target (a number in any spelling removes
    // its rules); how many, or -1 on failure.
    virtual int removeRules(RuleList list, const CallRule& like, QString* error = nullptr) = 0;
    // Where numbers written without their area code are taken to be (the board's [board] ddd=).
    virtual numbers::LocalArea localArea() const = 0;

    // --- Users of the panel ---
    // The user when the password is theirs; nullopt otherwise (unknown name, wrong password).
    // Takes a memory-hard hash's time and memory: callers bound how many run at once.
    virtual std::optional<User> checkPassword(const QString& name, const QByteArray& password) const = 0;
    virtual std::optional<User> user(const QString& name) const = 0;
    virtual std::vector<User> users(QString* error = nullptr) const = 0;
    // Adds or replaces (new role and password); false with `error` for an empty or too long
    // name, an unknown role, an empty password or a failed write.
    virtual bool setUser(const QString& name, const QString& role, const QByteArray& password,
                         QString* error = nullptr) = 0;
    // False with `error` empty when there was no such user.
    virtual bool removeUser(const QString& name, QString* error = nullptr) = 0;
};

}  // namespace bina::record
