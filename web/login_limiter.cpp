#include "web/login_limiter.h"

#include <algorithm>
#include <vector>

namespace bina::web {

LoginLimiter::Verdict LoginLimiter::begin(const std::string& address)
{
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    const auto tokensNow = [&](const Bucket& bucket) {
        const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
        return std::min<double>(kBurst, bucket.tokens + seconds / std::chrono::duration<double>(kRefill).count());
    };
    const auto refill = [&](Bucket& bucket) {
        bucket.tokens = tokensNow(bucket);
        bucket.updated = now;
    };
    if (buckets_.size() >= kMaxAddresses && !buckets_.contains(address))
        forget(tokensNow);
    auto [found, added] = buckets_.try_emplace(address, Bucket{double(kBurst), now});
    Bucket& bucket = found->second;
    refill(bucket);
    if (bucket.tokens < 1.0)
        return Verdict::TooMany;
    if (running_ >= kConcurrent)
        return Verdict::Busy;
    bucket.tokens -= 1.0;
    ++running_;
    return Verdict::Go;
}

template <typename TokensNow>
void LoginLimiter::forget(const TokensNow& tokensNow)
{
    // A full bucket is the same as none.
    std::erase_if(buckets_, [&](const auto& entry) { return tokensNow(entry.second) >= kBurst; });
    if (buckets_.size() < kMaxAddresses)
        return;
    // Still full of addresses that tried lately: the older half goes, so the map stays bounded
    // (those get their burst back; the bound on checks at once still holds the memory).
    std::vector<std::map<std::string, Bucket>::iterator> order;
    order.reserve(buckets_.size());
    for (auto it = buckets_.begin(); it != buckets_.end(); ++it)
        order.push_back(it);
    const auto middle = order.begin() + std::ptrdiff_t(order.size() / 2);
    std::nth_element(order.begin(), middle, order.end(),
                     [](const auto& a, const auto& b) { return a->second.updated < b->second.updated; });
    for (auto it = order.begin(); it != middle; ++it)
        buckets_.erase(*it);
}

std::size_t LoginLimiter::addressesKept()
{
    const std::lock_guard lock(mutex_);
    return buckets_.size();
}

void LoginLimiter::done()
{
    const std::lock_guard lock(mutex_);
    --running_;
}

}  // namespace bina::web
