// Steady clock on Windows: the performance counter, with sleeps to absolute deadlines at about
// a millisecond's precision. The default 15.6 ms timer tick would shift strikes audibly, so
// waits use a high-resolution waitable timer where the system has one, and otherwise raise the
// system timer to 1 ms (timeBeginPeriod) for the rest of the process. The multimedia library
// is looked up at run time, as the sound is: without it the program still starts and keeps time
// as closely as Sleep allows.
#include <windows.h>

#include <cstdlib>

#include "util/clock.h"

namespace {

// Not yet named by every SDK; Windows 10 1803 and later accept it, older systems refuse it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A timer wakes up to about a millisecond late, Sleep at 1 ms resolution up to two: wait until
// this much before the deadline, then poll the counter for the rest.
const long long timer_margin_us = 1000;
const long long sleep_margin_us = 2000;

long long counter_frequency() {
    static const long long frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<long long>(f.QuadPart);
    }();
    return frequency;
}

using TimePeriodFn = UINT(WINAPI*)(UINT);
TimePeriodFn end_period = nullptr;

void end_timer_period() {
    end_period(1);
}

// Raises the system timer to 1 ms until the process ends, when winmm.dll has the calls for it.
void raise_timer_resolution() {
    HMODULE winmm = LoadLibraryA("winmm.dll");
    if (winmm == nullptr) return;
    // Through the generic function pointer type, which the compiler accepts for any cast.
    auto begin_period = reinterpret_cast<TimePeriodFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(winmm, "timeBeginPeriod")));
    end_period = reinterpret_cast<TimePeriodFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(winmm, "timeEndPeriod")));
    // Held for the rest of the process: the period is given back at exit through it.
    if (begin_period != nullptr && end_period != nullptr && begin_period(1) == 0) {
        std::atexit(end_timer_period);
        return;
    }
    end_period = nullptr;
    FreeLibrary(winmm);
}

// The high-resolution timer, or null when the fallback (1 ms system timer and Sleep) is in use.
HANDLE wait_timer() {
    static const HANDLE timer = [] {
        HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
        if (t == nullptr) raise_timer_resolution();
        return t;
    }();
    return timer;
}

// Waits roughly `us` microseconds, never much longer.
void wait_about_us(HANDLE timer, long long us) {
    if (timer != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -us * 10;  // relative, in 100 ns units
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
            return;
        }
    }
    Sleep(static_cast<DWORD>(us / 1000));
}

}  // namespace

long long clock_now_us() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const long long f = counter_frequency();
    // Whole seconds and remainder apart, so the product cannot overflow.
    return count.QuadPart / f * 1000000 + count.QuadPart % f * 1000000 / f;
}

void clock_sleep_until_us(long long deadline_us) {
    HANDLE timer = wait_timer();
    const long long margin_us = timer != nullptr ? timer_margin_us : sleep_margin_us;
    for (long long left = deadline_us - clock_now_us(); left > 0;
         left = deadline_us - clock_now_us()) {
        if (left > margin_us) {
            wait_about_us(timer, left - margin_us);
        } else {
            Sleep(0);  // give way to other threads, but not for a whole tick
        }
    }
}
