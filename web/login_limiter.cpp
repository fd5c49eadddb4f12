#include "web/login_limiter.h"

#include <algorithm>

namespace bina::web {

namespace {

// Addresses kept before the full ones are forgotten (a full bucket is the same as none).
constexpr std::size_t kMaxAddresses = 10000;

}  // namespace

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
    if (buckets_.size() > kMaxAddresses)
        std::erase_if(buckets_, [&](const auto& entry) { return tokensNow(entry.second) >= kBurst; });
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

void LoginLimiter::done()
{
    const std::lock_guard lock(mutex_);
    --running_;
}

}  // namespace bina::web
