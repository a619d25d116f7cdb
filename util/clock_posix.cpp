// Steady clock on POSIX: CLOCK_MONOTONIC, with absolute sleeps so wake-up lateness never
// accumulates.
#include <cerrno>
#include <ctime>

#include "util/clock.h"

long long clock_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void clock_sleep_until_us(long long deadline_us) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_us / 1000000);
    ts.tv_nsec = static_cast<long>(deadline_us % 1000000) * 1000;
#if defined(__APPLE__)
    // macOS has no absolute clock_nanosleep: sleep the remaining interval instead.
    for (long long left = deadline_us - clock_now_us(); left > 0;
         left = deadline_us - clock_now_us()) {
        timespec rel{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        nanosleep(&rel, nullptr);
    }
#else
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
#endif
}
