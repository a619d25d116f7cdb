// The Windows steady clock and its sleeps to absolute deadlines.
#include <gtest/gtest.h>

#include "util/clock.h"

TEST(ClockWin32, NeverGoesBack) {
    long long last = clock_now_us();
    for (int i = 0; i < 10000; ++i) {
        long long now = clock_now_us();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(ClockWin32, SleepsReachTheirDeadlineAndNotFarBeyond) {
    // Far below the 15.6 ms default tick, and a strike interval.
    for (int ms : {1, 3, 10, 17, 260}) {
        long long deadline = clock_now_us() + ms * 1000LL;
        clock_sleep_until_us(deadline);
        long long late_us = clock_now_us() - deadline;
        EXPECT_GE(late_us, 0) << ms;
        // Wide enough for a loaded machine; the benchmark measures the real lateness.
        EXPECT_LT(late_us, 50000) << ms;
    }
}

TEST(ClockWin32, PastDeadlineReturnsAtOnce) {
    long long start = clock_now_us();
    clock_sleep_until_us(start - 1000000);
    EXPECT_LT(clock_now_us() - start, 50000);
}
