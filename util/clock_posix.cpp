// Steady clock on POSIX: CLOCK_MONOTONIC, with absolute sleeps so wake-up lateness never
// accumulates. A sleep wakes up to a few tenths of a millisecond late; the last millisecond
// before a deadline is spent polling the clock instead, so strikes start on time.
#include <sched.h>

#include <cerrno>
#include <ctime>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "util/clock.h"

namespace {

const long long poll_margin_us = 1000;

timespec to_timespec(long long us) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    return ts;
}

void sleep_until(long long deadline_us) {
#if defined(__APPLE__)
    // macOS has no absolute clock_nanosleep: sleep the remaining interval instead.
    long long left = deadline_us - clock_now_us();
    if (left > 0) {
        timespec rel = to_timespec(left);
        nanosleep(&rel, nullptr);
    }
#else
    timespec ts = to_timespec(deadline_us);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
#endif
}

}  // namespace

long long clock_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void clock_sleep_until_us(long long deadline_us) {
#if defined(__linux__)
    // The default 50 us of timer slack would only add lateness to every wake-up.
    static const bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slack_set;
#endif
    if (deadline_us - clock_now_us() > poll_margin_us) sleep_until(deadline_us - poll_margin_us);
    while (clock_now_us() < deadline_us) sched_yield();
}
