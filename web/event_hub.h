#pragma once

#include "record/record_types.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace bina::web {

// One connected live stream (a panel's EventSource), as the hub sees it.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // Queues bytes for the client; the sink closes itself when the client falls too far behind
    // (the browser reconnects and the hub fills the gap from the record).
    virtual void sendChunk(std::shared_ptr<const std::string> chunk) = 0;
};

// Fans the record's committed events out to every live stream, in id order, none twice.
//
// Threads: publish() is called on the record's committing thread and only formats the events and
// posts them to the io thread; everything else runs on the io thread (the server's one thread),
// so the sinks need no locks. A stream that joins after event N is registered first, then the
// record's events after N are read on the worker pool; live events arriving meanwhile wait in
// the stream's entry, and each is sent only if its id is past the last one sent.
class EventHub {
public:
    using Backlog = std::function<std::vector<record::EventRow>(std::int64_t afterId)>;

    EventHub(boost::asio::io_context& io, boost::asio::thread_pool& workers, Backlog backlog);

    void publish(const std::vector<record::EventRow>& rows);  // any thread
    // The stream's key, for detach(); io thread.
    std::uint64_t attach(const std::shared_ptr<StreamSink>& sink, std::int64_t afterId);
    void detach(std::uint64_t key);  // io thread
    // A comment line to every stream, so dead connections show and proxies keep them open.
    void heartbeat();  // io thread
    std::size_t streams() const { return streams_.size(); }

    // "id: N\ndata: {...}\n\n" for one event.
    static std::string eventChunk(const record::EventRow& row);

private:
    struct Chunk {
        std::int64_t id;
        std::shared_ptr<const std::string> text;
    };
    struct Stream {
        std::weak_ptr<StreamSink> sink;
        std::int64_t lastSent = 0;
        bool catchingUp = true;
        std::vector<Chunk> waiting;  // live events that came while the backlog was read
    };
    void deliver(const std::vector<Chunk>& chunks);
    void caughtUp(std::uint64_t key, const std::vector<Chunk>& backlog);
    static void sendNew(Stream& stream, const Chunk& chunk);

    boost::asio::io_context& io_;
    boost::asio::thread_pool& workers_;
    Backlog backlog_;
    std::unordered_map<std::uint64_t, Stream> streams_;
    std::uint64_t nextKey_ = 1;
};

}  // namespace bina::web
