#pragma once

#include "component/softboard/block_rules.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace bina::record {
class CallRecord;
}

namespace bina::softboard {

// The record's rules and contacts, with its copy of the organisation's, as a RuleSet the board's workers read without waiting on the
// disk. Loaded when made, then read again on a thread of its own whenever the record's change
// counter moves (a rule or contact added by bina-history, another program, or this one), checked
// a few times a second. current() is a pointer copy under a short lock.
class RuleCache {
public:
    explicit RuleCache(const record::CallRecord& record);
    ~RuleCache();
    RuleCache(const RuleCache&) = delete;
    RuleCache& operator=(const RuleCache&) = delete;

    std::shared_ptr<const RuleSet> current() const;
    // Reads again now if the counter moved (the watching thread does the same on its own).
    void refresh();

private:
    void watch();

    const record::CallRecord& record_;
    mutable std::mutex mutex_;
    std::shared_ptr<const RuleSet> rules_;
    std::int64_t version_ = -1;
    std::mutex refreshMutex_;  // one reload at a time
    std::condition_variable wake_;
    bool stopping_ = false;  // under mutex_
    std::thread thread_;
};

}  // namespace bina::softboard
