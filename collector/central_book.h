#pragma once

#include "record/call_rules.h"
#include "record/record_types.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct pg_conn;

namespace bina::collector {

// Where the organisation's contacts and rules stand: each grows with every change to them.
struct CentralVersions {
    std::int64_t contacts = 0;
    std::int64_t rules = 0;
    bool operator==(const CentralVersions&) const = default;
};

// The organisation's contacts and block/allow rules in the central database, the ones every
// board gets. Numbers are matched by their key worked out without an area code, so write them
// with one. Each write is a statement of its own; the database's triggers move the versions.
class CentralBook {
public:
    CentralBook(pg_conn* connection, QString organisation);

    std::optional<std::vector<record::Contact>> contacts(QString* error) const;
    // Adds or renames; false with `error` for a number without digits or a refused write.
    bool setContact(const QString& number, const QString& name, QString* error);
    // False when there was no such contact (error empty) or the write failed (error set).
    bool removeContact(const QString& number, QString* error);

    // Oldest first.
    std::optional<std::vector<record::CallRule>> rules(QString* error) const;
    // Stores the rule and gives its id; the same rule again keeps its id and takes the new reason.
    std::optional<std::int64_t> addRule(const record::CallRule& rule, QString* error);
    // False when there was no such rule (error empty) or the write failed (error set).
    bool removeRule(std::int64_t id, QString* error);

    std::optional<CentralVersions> versions(QString* error) const;

private:
    pg_conn* pg_;
    QString organisation_;
};

}  // namespace bina::collector
