#include "web/event_hub.h"

#include "publish/payloads.h"

#include <boost/asio/post.hpp>

namespace bina::web {

EventHub::EventHub(boost::asio::io_context& io, boost::asio::thread_pool& workers, Backlog backlog)
    : io_(io), workers_(workers), backlog_(std::move(backlog))
{}

std::string EventHub::eventChunk(const record::EventRow& row)
{
    // The payload is one line of compact JSON, so one data: line carries it.
    return "id: " + std::to_string(row.id) + "\ndata: " + publish::eventPayload(row).toStdString() + "\n\n";
}

void EventHub::publish(const std::vector<record::EventRow>& rows)
{
    if (rows.empty())
        return;
    std::vector<Chunk> chunks;
    chunks.reserve(rows.size());
    for (const record::EventRow& row : rows)
        chunks.push_back(Chunk{row.id, std::make_shared<const std::string>(eventChunk(row))});
    boost::asio::post(io_, [this, chunks = std::move(chunks)] { deliver(chunks); });
}

void EventHub::sendNew(Stream& stream, const Chunk& chunk)
{
    if (chunk.id <= stream.lastSent)
        return;
    stream.lastSent = chunk.id;
    if (const auto sink = stream.sink.lock())
        sink->sendChunk(chunk.text);
}

void EventHub::deliver(const std::vector<Chunk>& chunks)
{
    for (auto& [key, stream] : streams_) {
        for (const Chunk& chunk : chunks) {
            if (stream.catchingUp)
                stream.waiting.push_back(chunk);
            else
                sendNew(stream, chunk);
        }
    }
}

std::uint64_t EventHub::attach(const std::shared_ptr<StreamSink>& sink, std::int64_t afterId)
{
    const std::uint64_t key = nextKey_++;
    streams_[key] = Stream{sink, afterId, true, {}};
    boost::asio::post(workers_, [this, key, afterId] {
        std::vector<Chunk> backlog;
        for (const record::EventRow& row : backlog_(afterId))
            backlog.push_back(Chunk{row.id, std::make_shared<const std::string>(eventChunk(row))});
        boost::asio::post(io_, [this, key, backlog = std::move(backlog)] { caughtUp(key, backlog); });
    });
    return key;
}

void EventHub::caughtUp(std::uint64_t key, const std::vector<Chunk>& backlog)
{
    const auto found = streams_.find(key);
    if (found == streams_.end())
        return;  // gone meanwhile
    Stream& stream = found->second;
    for (const Chunk& chunk : backlog)
        sendNew(stream, chunk);
    for (const Chunk& chunk : stream.waiting)
        sendNew(stream, chunk);
    stream.waiting.clear();
    stream.catchingUp = false;
}

void EventHub::detach(std::uint64_t key)
{
    streams_.erase(key);
}

void EventHub::heartbeat()
{
    static const auto beat = std::make_shared<const std::string>(":\n\n");
    for (auto& [key, stream] : streams_) {
        if (const auto sink = stream.sink.lock())
            sink->sendChunk(beat);
    }
}

}  // namespace bina::web
