#include "collector/central_event_feed.h"

#include "collector/central_reader.h"
#include "collector/pg_connection.h"
#include "collector/pg_result.h"

#include <libpq-fe.h>
#include <poll.h>

namespace bina::collector {

namespace {

constexpr int kWaitMs = 500;
constexpr int kPage = 1000;

}  // namespace

CentralEventFeed::CentralEventFeed(const CentralReader& reader, QString connection, QString password,
                                   Deliver deliver)
    : reader_(reader), connection_(std::move(connection)), password_(std::move(password)),
      deliver_(std::move(deliver)), thread_([this] { run(); })
{}

CentralEventFeed::~CentralEventFeed()
{
    stopping_ = true;
    thread_.join();
}

void CentralEventFeed::run()
{
    // Where the stream starts, once the database can say: never from the beginning of history.
    std::optional<std::int64_t> last;
    pg_conn* listener = nullptr;
    while (!stopping_) {
        QString error;
        if (!last)
            last = reader_.latestEventId(&error);
        if (!listener) {
            listener = connectDatabase(connection_, password_, "bina-collector-painel", &error);
            if (listener && !exec(listener, "LISTEN bina_events", &error)) {
                PQfinish(listener);
                listener = nullptr;
            }
        }
        if (listener) {
            pollfd socket{PQsocket(listener), POLLIN, 0};
            ::poll(&socket, 1, kWaitMs);
            PQconsumeInput(listener);
            while (PGnotify* note = PQnotifies(listener))
                PQfreemem(note);
            if (PQstatus(listener) != CONNECTION_OK) {
                PQfinish(listener);
                listener = nullptr;
            }
        } else {
            ::poll(nullptr, 0, kWaitMs);
        }
        while (last) {
            const std::vector<record::EventRow> rows = reader_.eventsAfter(*last, kPage, &error);
            if (rows.empty())
                break;
            deliver_(rows);
            last = rows.back().id;
            if (rows.size() < std::size_t(kPage) || stopping_)
                break;
        }
    }
    PQfinish(listener);
}

}  // namespace bina::collector
