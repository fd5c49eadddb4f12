#include "component/remote/event_stream.h"

#include <algorithm>
#include <utility>

namespace bina::remote {

void EventStream::monitor(short port, std::int64_t fromId)
{
    monitored_[port] = fromId;
}

void EventStream::unmonitor(short port)
{
    monitored_.erase(port);
}

void EventStream::unmonitorAll()
{
    monitored_.clear();
}

void EventStream::take(const RemoteEvent& event, std::vector<RemoteEvent>& out)
{
    // A repeat (QoS 1, or both the record and the topic) or one already read back.
    if (seen_ && event.id <= *seen_)
        return;
    seen_ = event.id;
    const auto found = monitored_.find(event.port);
    if (found != monitored_.end() && event.id > found->second && event.kind != RemoteEvent::Kind::Other)
        out.push_back(event);
}

std::vector<RemoteEvent> EventStream::live(const RemoteEvent& event)
{
    std::vector<RemoteEvent> out;
    if (catchingUp_)
        held_.push_back(event);
    else
        take(event, out);
    return out;
}

std::optional<std::int64_t> EventStream::beginCatchUp()
{
    std::optional<std::int64_t> from = seen_;
    if (!from && !monitored_.empty()) {
        from = std::min_element(monitored_.begin(), monitored_.end(), [](const auto& a, const auto& b) {
                   return a.second < b.second;
               })->second;
    }
    catchingUp_ = from.has_value();
    return from;
}

std::vector<RemoteEvent> EventStream::releaseHeld()
{
    std::vector<RemoteEvent> out;
    catchingUp_ = false;
    for (const RemoteEvent& event : std::exchange(held_, {}))
        take(event, out);
    return out;
}

std::vector<RemoteEvent> EventStream::recorded(const std::vector<RemoteEvent>& page, bool complete)
{
    std::vector<RemoteEvent> out;
    for (const RemoteEvent& event : page)
        take(event, out);
    if (complete) {
        std::vector<RemoteEvent> rest = releaseHeld();
        out.insert(out.end(), rest.begin(), rest.end());
    }
    return out;
}

std::vector<RemoteEvent> EventStream::abandonCatchUp()
{
    return releaseHeld();
}

}  // namespace bina::remote
