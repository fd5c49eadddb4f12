#include "component/softboard/port_options.h"

#include "component/detection_defaults.h"

#include <gtest/gtest.h>

namespace bina::softboard {
namespace {

IdleSettingsArgs windowArgs(short signalling)
{
    const detection::IdleArguments w;
    return {w.callerIdOn,     w.callerIdRings,      w.ringMergeGapMs,
            w.reportRings,    w.callerIdBeforeRing, signalling,
            w.digitTimeoutMs, w.maxDigits,          QString(QChar::fromLatin1(w.replacement))};
}

TEST(PortOptions, TwistLimits)
{
    const struct {
        short t1, t2;
        bool accepted;
    } cases[] = {{10, 0, true},  {0, 30, true},  {30, 30, true}, {31, 0, false},
                 {-1, 0, false}, {8, -4, false}, {8, 31, false}};
    for (const auto& c : cases) {
        PortOptions options;
        const PortOptions before = options;
        const QString refusal = applyTwist(options, c.t1, c.t2);
        SCOPED_TRACE(testing::Message() << c.t1 << "," << c.t2);
        EXPECT_EQ(refusal.isEmpty(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(options.receiver.twist1Db, c.t1);
            EXPECT_EQ(options.receiver.twist2Db, c.t2);
        } else {
            EXPECT_TRUE(options == before);
        }
    }
}

TEST(PortOptions, ThresholdLimits)
{
    const struct {
        short db;
        bool accepted;
    } cases[] = {{-30, true}, {-60, true}, {0, true}, {-61, false}, {1, false}, {-32768, false}};
    for (const auto& c : cases) {
        PortOptions options;
        const QString refusal = applyThreshold(options, c.db);
        EXPECT_EQ(refusal.isEmpty(), c.accepted) << c.db;
        EXPECT_EQ(options.receiver.thresholdDbm0, c.accepted ? c.db : dsp::ReceiverSettings{}.thresholdDbm0);
    }
}

TEST(PortOptions, FskSwitch)
{
    PortOptions options;
    EXPECT_TRUE(applyFsk(options, 1).isEmpty());
    EXPECT_TRUE(options.receiver.fsk);
    EXPECT_FALSE(applyFsk(options, 2).isEmpty());
    EXPECT_TRUE(options.receiver.fsk);
    EXPECT_TRUE(applyFsk(options, 0).isEmpty());
    EXPECT_FALSE(options.receiver.fsk);
}

TEST(PortOptions, WindowArgumentsMapOntoReceiverAndFilter)
{
    PortOptions options;
    IdleSettingsArgs args{false, 1, 700, false, false, 1, 1500, 12, QStringLiteral("#")};
    ASSERT_TRUE(applyIdleSettings(options, args).isEmpty());
    EXPECT_EQ(options.receiver.signalling, dsp::Signalling::Mfp);
    EXPECT_EQ(options.receiver.ringMergeGapMs, 700);
    EXPECT_EQ(options.receiver.digitTimeoutMs, 1500);
    EXPECT_EQ(options.receiver.maxDigits, 12);
    EXPECT_EQ(options.receiver.replacement, '#');
    EXPECT_FALSE(options.filter.callerIdOn);
    EXPECT_EQ(options.filter.callerIdRings, 1);
    EXPECT_FALSE(options.filter.reportRings);
    EXPECT_FALSE(options.filter.callerIdBeforeRing);
    EXPECT_EQ(signallingCode(options), 1);

    ASSERT_TRUE(applyIdleSettings(options, windowArgs(0)).isEmpty());
    EXPECT_EQ(signallingCode(options), 0);
    EXPECT_TRUE(options.filter.callerIdOn);
}

TEST(PortOptions, AnyBadIdleArgumentChangesNothing)
{
    const auto change = [](auto edit) {
        IdleSettingsArgs args = windowArgs(1);
        edit(args);
        return args;
    };
    const IdleSettingsArgs cases[] = {
        change([](IdleSettingsArgs& a) { a.signalling = 2; }),
        change([](IdleSettingsArgs& a) { a.signalling = -1; }),
        change([](IdleSettingsArgs& a) { a.callerIdRings = -1; }),
        change([](IdleSettingsArgs& a) { a.callerIdRings = 17; }),
        change([](IdleSettingsArgs& a) { a.ringMergeGapMs = -1; }),
        change([](IdleSettingsArgs& a) { a.ringMergeGapMs = 10001; }),
        change([](IdleSettingsArgs& a) { a.digitTimeoutMs = 99; }),
        change([](IdleSettingsArgs& a) { a.maxDigits = 0; }),
        change([](IdleSettingsArgs& a) { a.maxDigits = 33; }),
        change([](IdleSettingsArgs& a) { a.replacement = QString(); }),
        change([](IdleSettingsArgs& a) { a.replacement = QStringLiteral("@@"); }),
        change([](IdleSettingsArgs& a) { a.replacement = QStringLiteral("\n"); }),
        change([](IdleSettingsArgs& a) { a.replacement = QStringLiteral("é"); }),
    };
    for (const auto& args : cases) {
        PortOptions options;
        const PortOptions before = options;
        EXPECT_FALSE(applyIdleSettings(options, args).isEmpty());
        EXPECT_TRUE(options == before);
        EXPECT_EQ(signallingCode(options), 0);
    }
}

}  // namespace
}  // namespace bina::softboard
