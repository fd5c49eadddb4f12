#pragma once

#include "record/record_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace bina::record {

using EventListener = std::function<void(const std::vector<EventRow>&)>;

class ListenerList;

// Keeps a listener registered while it lives; safe to destroy before or after the record.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<ListenerList> list, std::uint64_t id);
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset();
    bool active() const { return id_ != 0; }

private:
    std::weak_ptr<ListenerList> list_;
    std::uint64_t id_ = 0;
};

// The record's listeners; notify() calls each, in the order they subscribed.
class ListenerList {
public:
    std::uint64_t add(EventListener listener);
    void remove(std::uint64_t id);
    void notify(const std::vector<EventRow>& rows);

private:
    std::recursive_mutex mutex_;  // a listener may subscribe or unsubscribe from its call
    std::map<std::uint64_t, std::shared_ptr<EventListener>> listeners_;
    std::uint64_t nextId_ = 1;
};

}  // namespace bina::record
