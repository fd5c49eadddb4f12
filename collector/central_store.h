#pragma once

#include "collector/central_book.h"
#include "collector/event_row.h"
#include "collector/pg_result.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct pg_conn;

namespace bina::collector {

// How far a board's events are known to be stored.
struct BoardMark {
    std::int64_t completeThrough = 0;  // every event up to this id is stored
    bool gap = false;                  // some event above it is stored: one in between is missing
};
using BoardMarks = std::map<QString, BoardMark>;

// The central PostgreSQL database of one organisation: events stored once each, the calls they
// make up, and per board how far its events are complete. Used on one thread.
class CentralStore {
public:
    // `connection`: a libpq URI or keyword string; `password` goes to libpq apart from it.
    CentralStore(QString connection, QString password, QString organisation);
    ~CentralStore();
    CentralStore(const CentralStore&) = delete;
    CentralStore& operator=(const CentralStore&) = delete;

    // Connects (waiting at most a few seconds) and brings the schema up to date.
    bool open(QString* error);
    bool isOpen() const;
    void close();

    // Stores `rows` in one transaction, each (board, origin, id) once however often it comes;
    // `covered` names, per board, pages read back from its record that hold every one of its
    // events in (after, through]. Returns the marks of the boards it touched. On failure nothing
    // is stored; isOpen() says whether the connection went.
    struct Covered {
        std::int64_t after = 0, through = 0;
    };
    std::optional<BoardMarks> store(const std::vector<EventRow>& rows, const std::map<QString, Covered>& covered,
                                    QString* error);
    // Every board's mark.
    std::optional<BoardMarks> marks(QString* error);

    // The organisation's contacts and rules, on this connection (open only).
    CentralBook book() const { return CentralBook(pg_, organisation_); }
    // Whether they changed since the last call (a notification came for this organisation);
    // never waits. Reading may find the connection gone: then isOpen() is false and `error`
    // says why.
    bool centralChanged(QString* error);

private:
    std::optional<BoardMarks> storeAll(const std::vector<EventRow>& rows, const std::map<QString, Covered>& covered,
                                       QString* error);
    std::vector<std::optional<QByteArray>> eventParameters(const EventRow& row) const;
    std::vector<std::optional<QByteArray>> callParameters(const EventRow& row) const;
    // The events `inserted` says are new get their stream positions (event_stream).
    bool addToStream(const std::vector<const EventRow*>& events, const std::vector<PgResult>& inserted,
                     QString* error);

    QString connection_, password_, organisation_;
    pg_conn* pg_ = nullptr;
};

}  // namespace bina::collector
