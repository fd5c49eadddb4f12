#include "component/softboard/rule_cache.h"

#include "record/call_record.h"

#include <chrono>

namespace bina::softboard {

namespace {

constexpr auto kCheckEvery = std::chrono::milliseconds(250);

}  // namespace

RuleCache::RuleCache(const record::CallRecord& record)
    : record_(record), rules_(std::make_shared<const RuleSet>())
{
    refresh();
    thread_ = std::thread([this] { watch(); });
}

RuleCache::~RuleCache()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::shared_ptr<const RuleSet> RuleCache::current() const
{
    const std::lock_guard lock(mutex_);
    return rules_;
}

void RuleCache::refresh()
{
    const std::lock_guard reloading(refreshMutex_);
    const std::int64_t version = record_.rulesVersion();
    if (version < 0 || version == version_)
        return;
    QString error;
    std::vector<record::CallRule> rules = record_.rules(std::nullopt, &error);
    const std::vector<QString> contacts = record_.contactKeys(&error);
    const std::optional<record::CentralSet> central = record_.centralCopy(&error);
    if (!error.isEmpty() || !central) {
        // The rules already loaded stay in force; tried again at the next check.
        qWarning("%s", qUtf8Printable(error));
        return;
    }
    // The organisation's rules add to the board's own. They are not the record's rules, so the
    // calls they turn away carry no rule id, only the rule's text.
    for (record::CallRule rule : central->rules) {
        rule.id = 0;
        rules.push_back(std::move(rule));
    }
    auto next = std::make_shared<const RuleSet>(rules, contacts);
    const std::lock_guard lock(mutex_);
    rules_ = std::move(next);
    version_ = version;
}

void RuleCache::watch()
{
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kCheckEvery, [this] { return stopping_; })) {
        lock.unlock();
        refresh();
        lock.lock();
    }
}

}  // namespace bina::softboard
