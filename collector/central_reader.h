#pragma once

#include "collector/pg_connection.h"
#include "collector/pg_result.h"
#include "record/reader.h"

#include <QString>

#include <mutex>

namespace bina::collector {

// The calls of every board of one organisation in the central database, as the call panel and
// bina-history read them. Thread-safe: each call takes a connection of a small pool, so the
// panel's threads read at the same time. Local days and hours are this process's time zone's.
class CentralReader final : public record::Reader {
public:
    // `connection`: a libpq URI or keyword string without a password; `password` apart from it
    // (empty: libpq's PGPASSFILE or ~/.pgpass).
    CentralReader(QString connection, QString password, QString organisation, int connections = 4);

    // Connects once and brings the schema up to date (as the collector would); false with
    // `error` when the database cannot be reached or holds a newer schema.
    bool open(QString* error);
    const QString& organisation() const { return organisation_; }

    // Where numbers written without their area code are taken to be.
    void setLocalArea(const numbers::LocalArea& area);
    numbers::LocalArea localArea() const override;
    std::vector<QString> boards(QString* error = nullptr) const override;

    std::vector<record::CallRow> findCalls(const record::CallQuery& query, QString* error = nullptr) const override;
    std::int64_t countCalls(const record::CallQuery& query, QString* error = nullptr) const override;
    std::optional<record::CallRow> call(std::int64_t id) const override;
    // Ids are the database's stream positions, over every board of the organisation.
    std::vector<record::EventRow> eventsAfter(std::int64_t afterId, int limit, QString* error = nullptr) const override;
    std::int64_t lastEventId() const override;
    // The same, or nothing with `error` when the database cannot say.
    std::optional<std::int64_t> latestEventId(QString* error) const;
    record::CallReport report(const record::CallQuery& query, QString* error = nullptr) const override;
    record::OutcomeCounts outcomeCounts(const record::CallQuery& query, QString* error = nullptr) const override;
    std::vector<std::pair<numbers::Kind, std::int64_t>> callsPerKind(const record::CallQuery& query,
                                                                     QString* error = nullptr) const override;
    bool markReturned(std::int64_t callId, const QString& user, QString* error = nullptr) override;

    std::vector<record::Contact> contacts(QString* error = nullptr) const override;
    bool setContact(const QString& number, const QString& name, QString* error = nullptr) override;
    bool removeContact(const QString& number, QString* error = nullptr) override;
    bool importContacts(const std::vector<record::Contact>& contacts, QString* error = nullptr) override;

    std::vector<record::CallRule> rules(std::optional<record::RuleList> list = std::nullopt,
                                        QString* error = nullptr) const override;
    std::optional<std::int64_t> addRule(const record::CallRule& rule, QString* error = nullptr) override;
    bool removeRule(std::int64_t id, QString* error = nullptr) override;
    bool importRules(const std::vector<record::CallRule>& rules, QString* error = nullptr) override;
    int removeRules(record::RuleList list, const record::CallRule& like, QString* error = nullptr) override;

    std::optional<record::User> checkPassword(const QString& name, const QByteArray& password) const override;
    std::optional<record::User> user(const QString& name) const override;
    std::vector<record::User> users(QString* error = nullptr) const override;
    bool setUser(const QString& name, const QString& role, const QByteArray& password,
                 QString* error = nullptr) override;
    bool removeUser(const QString& name, QString* error = nullptr) override;

private:
    struct Password {
        std::optional<record::User> user;
        QByteArray hash;
    };
    Password storedUser(const QString& name) const;
    // One statement on a connection of the pool; empty with `error` when it fails.
    PgResult run(const QByteArray& sql, const Parameters& parameters,
                 QString* error) const;
    // Runs `work(book, connection, why)` on a connection of the pool, in one transaction when
    // asked; false with `error` when it fails.
    template <typename Work>
    bool withBook(bool inTransaction, QString* error, Work work) const;
    // Calls per value of `group` (an SQL expression over calls), with the query's filters.
    PgResult countsBy(const char* group, const record::CallQuery& query, QString* error) const;

    const QString connection_, password_, organisation_;
    mutable ConnectionPool pool_;
    mutable std::mutex areaMutex_;
    numbers::LocalArea localArea_;
};

}  // namespace bina::collector
