// Logins: the per-address rate limit, the bound on password checks at once, and idle sessions.
#include "web/login_limiter.h"
#include "web/login_sessions.h"

#include <gtest/gtest.h>

using namespace bina::web;

namespace {

std::chrono::steady_clock::time_point fakeNow;
std::chrono::steady_clock::time_point now()
{
    return fakeNow;
}

}  // namespace

TEST(LoginLimiter, EachAddressGetsABurstThenOneAttemptPerRefill)
{
    LoginLimiter limiter;
    limiter.setClockForTest(&now);
    fakeNow = {};
    for (int i = 0; i < LoginLimiter::kBurst; ++i) {
        ASSERT_EQ(limiter.begin("10.0.0.1"), LoginLimiter::Verdict::Go) << i;
        limiter.done();
    }
    EXPECT_EQ(limiter.begin("10.0.0.1"), LoginLimiter::Verdict::TooMany);
    // Another address is not held up by the first.
    EXPECT_EQ(limiter.begin("10.0.0.2"), LoginLimiter::Verdict::Go);
    limiter.done();
    fakeNow += LoginLimiter::kRefill;
    EXPECT_EQ(limiter.begin("10.0.0.1"), LoginLimiter::Verdict::Go);
    limiter.done();
    EXPECT_EQ(limiter.begin("10.0.0.1"), LoginLimiter::Verdict::TooMany);
}

TEST(LoginLimiter, BoundsChecksRunningAtOnceOverAllAddresses)
{
    LoginLimiter limiter;
    limiter.setClockForTest(&now);
    fakeNow = {};
    for (int i = 0; i < LoginLimiter::kConcurrent; ++i)
        ASSERT_EQ(limiter.begin("10.0.1." + std::to_string(i)), LoginLimiter::Verdict::Go);
    EXPECT_EQ(limiter.begin("10.0.2.1"), LoginLimiter::Verdict::Busy);
    limiter.done();
    EXPECT_EQ(limiter.begin("10.0.2.1"), LoginLimiter::Verdict::Go);
}

TEST(LoginLimiter, RemembersABoundedNumberOfAddresses)
{
    LoginLimiter limiter;
    limiter.setClockForTest(&now);
    fakeNow = {};
    // Each address tries once and none has its burst back yet: none can simply be dropped as full.
    for (std::size_t i = 0; i < 3 * LoginLimiter::kMaxAddresses; ++i) {
        ASSERT_EQ(limiter.begin("10.1." + std::to_string(i)), LoginLimiter::Verdict::Go) << i;
        limiter.done();
    }
    EXPECT_LE(limiter.addressesKept(), LoginLimiter::kMaxAddresses);
    // The ones forgotten are the least recently seen: an address that just used its burst stays limited.
    fakeNow += std::chrono::milliseconds(1);
    for (int i = 0; i < LoginLimiter::kBurst; ++i) {
        ASSERT_EQ(limiter.begin("10.3.0"), LoginLimiter::Verdict::Go);
        limiter.done();
    }
    EXPECT_EQ(limiter.begin("10.3.1"), LoginLimiter::Verdict::Go);
    limiter.done();
    EXPECT_EQ(limiter.begin("10.3.0"), LoginLimiter::Verdict::TooMany);
}

TEST(LoginSessions, TokensAreRandomAndEndWhenIdleOrClosed)
{
    LoginSessions sessions;
    sessions.setClockForTest(&now);
    fakeNow = {};
    const std::string a = sessions.open(QStringLiteral("rita"), QStringLiteral("recepcao"));
    const std::string b = sessions.open(QStringLiteral("ana"), QStringLiteral("admin"));
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    const auto login = sessions.find(a);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user, QStringLiteral("rita"));
    EXPECT_EQ(login->csrf.size(), 64u);
    EXPECT_NE(login->csrf, a);
    EXPECT_FALSE(sessions.find(""));
    EXPECT_FALSE(sessions.find(a.substr(0, 63) + "x"));

    // Use keeps a login alive; a whole idle limit without use ends it.
    fakeNow += LoginSessions::kIdleLimit - std::chrono::minutes(1);
    EXPECT_TRUE(sessions.find(a));
    fakeNow += std::chrono::minutes(2);
    EXPECT_TRUE(sessions.find(a));
    EXPECT_FALSE(sessions.find(b));

    sessions.closeUser(QStringLiteral("rita"));
    EXPECT_FALSE(sessions.find(a));
}
