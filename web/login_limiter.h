#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace bina::web {

// Bounds password checks: each address gets kBurst attempts, then one more every kRefill; and
// at most kConcurrent checks run at once over all addresses, so the memory-hard hash (64 MiB a
// check) never takes more than kConcurrent times that, however many clients try. Thread-safe.
class LoginLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBurst = 5;
    static constexpr auto kRefill = std::chrono::seconds(12);
    static constexpr int kConcurrent = 2;
    // Addresses remembered at most, however many try.
    static constexpr std::size_t kMaxAddresses = 10000;

    enum class Verdict { Go, TooMany, Busy };

    // Go: the caller checks the password and then calls done().
    Verdict begin(const std::string& address);
    void done();

    std::size_t addressesKept();

    void setClockForTest(Clock::time_point (*now)()) { now_ = now; }

private:
    struct Bucket {
        double tokens = kBurst;
        Clock::time_point updated;
    };
    template <typename TokensNow>
    void forget(const TokensNow& tokensNow);

    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
    int running_ = 0;
    Clock::time_point (*now_)() = &Clock::now;
};

}  // namespace bina::web
