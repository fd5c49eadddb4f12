#include "record/subscription.h"

#include <utility>

namespace bina::record {

Subscription::Subscription(std::weak_ptr<ListenerList> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}

Subscription::~Subscription()
{
    reset();
}

Subscription::Subscription(Subscription&& other) noexcept
    : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0))
{}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        reset();
        list_ = std::move(other.list_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Subscription::reset()
{
    if (id_ == 0)
        return;
    if (const auto list = list_.lock())
        list->remove(id_);
    id_ = 0;
}

std::uint64_t ListenerList::add(EventListener listener)
{
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    listeners_.emplace(id, std::make_shared<EventListener>(std::move(listener)));
    return id;
}

void ListenerList::remove(std::uint64_t id)
{
    const std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void ListenerList::notify(const std::vector<EventRow>& rows)
{
    if (rows.empty())
        return;
    const std::lock_guard lock(mutex_);
    // A copy, so a listener that unsubscribes (itself or another) does not upset the walk.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        if (listeners_.count(id))
            (*listener)(rows);
    }
}

}  // namespace bina::record
