/*
 * Checks that ScopedClockOverride fixes Now and TickCountMs, that Advance and Set move them, that
 * nested overrides stack and restore, and that the real time comes back after the last scope ends.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace std::chrono;

TEST(Clock, OverrideFixesAndRestoresTheTime) {
    const TimePoint t1 = sys_days{2019y / March / 7} + 13h;
    const TimePoint t2 = t1 + 24h;
    {
        ScopedClockOverride outer(t1);
        EXPECT_EQ(Now(), t1);
        const auto ticks = TickCountMs();
        outer.Advance(1500ms);
        EXPECT_EQ(Now(), t1 + 1500ms);
        // TickCountMs must follow Advance exactly, so the tick count comes from the overridden
        // clock.
        EXPECT_EQ(TickCountMs() - ticks, 1500);
        {
            ScopedClockOverride inner(t2);
            EXPECT_EQ(Now(), t2);
        }
        // Leaving the inner scope must restore the outer override's advanced time, not t1.
        EXPECT_EQ(Now(), t1 + 1500ms);
        outer.Set(t2);
        EXPECT_EQ(Now(), t2);
    }
    const auto real = system_clock::now();
    // After every override is gone, Now must be within 60 seconds of the system clock.
    EXPECT_LT(abs(duration_cast<seconds>(Now() - real).count()), 60);
}

}  // namespace
}  // namespace tarvik
