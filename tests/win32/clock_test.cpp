// The Windows steady clock and its sleeps to absolute deadlines, with the high-resolution
// timer and without it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/win32/import_patch.h"
#include "util/clock.h"

namespace {

// Far below the 15.6 ms default tick, and a strike interval.
const int sleeps_ms[] = {1, 3, 10, 17, 260};

void expect_deadlines_kept() {
    for (int ms : sleeps_ms) {
        // A loaded machine wakes a sleeper late now and then; a clock that oversleeps does it
        // every time. So no wake is early, and the best of a few tries is close; the
        // benchmark measures the real lateness.
        long long best_us = std::numeric_limits<long long>::max();
        for (int attempt = 0; attempt < 5 && best_us >= 50000; ++attempt) {
            long long deadline = clock_now_us() + ms * 1000LL;
            clock_sleep_until_us(deadline);
            long long late_us = clock_now_us() - deadline;
            EXPECT_GE(late_us, 0) << ms;
            best_us = std::min(best_us, late_us);
        }
        EXPECT_LT(best_us, 50000) << ms;
    }
}

}  // namespace

TEST(ClockWin32, NeverGoesBack) {
    long long last = clock_now_us();
    for (int i = 0; i < 10000; ++i) {
        long long now = clock_now_us();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(ClockWin32, SleepsReachTheirDeadlineAndNotFarBeyond) {
    expect_deadlines_kept();
}

TEST(ClockWin32, PastDeadlineReturnsAtOnce) {
    long long start = clock_now_us();
    clock_sleep_until_us(start - 1000000);
    EXPECT_LT(clock_now_us() - start, 50000);
}

// A system without the high-resolution waitable timer (before Windows 10 1803): the clock
// raises the system timer to 1 ms through winmm.dll and sleeps with Sleep.
namespace {

int timers_refused = 0;
std::vector<UINT> periods_begun;

HANDLE WINAPI refuse_timer(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD) {
    ++timers_refused;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

using TimePeriodFn = UINT(WINAPI*)(UINT);
using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
TimePeriodFn real_begin_period = nullptr;
GetProcAddressFn real_get_proc_address = nullptr;

template <typename To, typename From>
To function_cast(From from) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(from));
}

UINT WINAPI record_begin_period(UINT period) {
    periods_begun.push_back(period);
    return real_begin_period(period);
}

// Passes every look-up on, and hands out the recorder in place of timeBeginPeriod.
FARPROC WINAPI watch_get_proc_address(HMODULE module, LPCSTR name) {
    FARPROC proc = real_get_proc_address(module, name);
    const bool by_name = reinterpret_cast<ULONG_PTR>(name) > 0xFFFF;
    if (proc != nullptr && by_name && std::strcmp(name, "timeBeginPeriod") == 0) {
        real_begin_period = function_cast<TimePeriodFn>(proc);
        return function_cast<FARPROC>(&record_begin_period);
    }
    return proc;
}

}  // namespace

// The clock picks its timer at its first sleep: under CTest this test has its process alone.
TEST(ClockWin32Fallback, SleepsReachTheirDeadlineOnTheOneMillisecondSystemTimer) {
    ImportPatch timer("kernel32.dll", "CreateWaitableTimerExW",
                      reinterpret_cast<void*>(refuse_timer));
    ImportPatch lookup("kernel32.dll", "GetProcAddress",
                       reinterpret_cast<void*>(watch_get_proc_address));
    ASSERT_TRUE(timer.applied() && lookup.applied());
    real_get_proc_address = reinterpret_cast<GetProcAddressFn>(lookup.original());
    expect_deadlines_kept();
    if (timers_refused == 0) GTEST_SKIP() << "the clock had picked its timer before this test";
    EXPECT_EQ(timers_refused, 1);
    EXPECT_EQ(periods_begun, std::vector<UINT>{1});
}
