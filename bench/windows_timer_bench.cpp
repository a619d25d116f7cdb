// How late the Windows clock's sleeps wake, on the high-resolution waitable timer and on the
// fallback without it (the system timer at 1 ms and Sleep), each in fresh processes since the
// clock picks its timer once:  windows_timer_bench [timer|fallback]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/win32/import_patch.h"
#include "util/clock.h"

namespace {

// Run with no argument, the program starts copies of itself one after another and ORs their exit
// statuses together. A copy given a mode measures and prints one row. In fallback mode it first
// patches its import of CreateWaitableTimerExW to refuse, which has to happen before the clock's
// first sleep. The measurement itself sleeps through a chain of absolute deadlines, noting how far
// past each one it wakes and how much processor time the whole chain took.
const int runs = 3;
// Short waits around the 15.6 ms default tick, and strike intervals.
const int short_ms[] = {1, 3, 10, 17, 26};
const int short_rounds = 24;
const int strikes = 5;

HANDLE WINAPI refuse_timer(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Kernel and user time of the whole process so far, so a caller subtracts two readings. FILETIME
// counts units of 100 ns, hence the division: 156250 units are 15625 us.
long long cpu_us() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto us = [](const FILETIME& t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10;
    };
    return us(kernel) + us(user);
}

int measure(const char* mode) {
    const bool fallback = std::strcmp(mode, "fallback") == 0;
    std::unique_ptr<ImportPatch> refused;
    if (fallback) {
        refused = std::make_unique<ImportPatch>("kernel32.dll", "CreateWaitableTimerExW",
                                                reinterpret_cast<void*>(refuse_timer));
        // Without the patch the row would show the real timer under the fallback's name.
        if (!refused->applied()) return 1;
    }
    std::vector<long long> late;
    std::vector<int> waits;
    for (int r = 0; r < short_rounds; ++r) {
        waits.insert(waits.end(), std::begin(short_ms), std::end(short_ms));
    }
    for (int s = 0; s < strikes; ++s) waits.push_back(260);
    clock_sleep_until_us(clock_now_us() + 1000);  // the clock picks its timer here
    const long long cpu_start = cpu_us();
    const long long start = clock_now_us();
    long long deadline = start;
    for (int ms : waits) {
        // Deadlines add up from the start, not from the last wake, so lateness does not pile up:
        // after waits of 1 and 3 ms the deadline is start + 4000 us, however late the first wake
        // was.
        deadline += ms * 1000LL;
        clock_sleep_until_us(deadline);
        late.push_back(clock_now_us() - deadline);
    }
    const long long wall = clock_now_us() - start;
    const long long cpu = cpu_us() - cpu_start;
    std::sort(late.begin(), late.end());
    long long sum = 0;
    for (long long l : late) sum += l;
    std::printf(
        "  %-8s lateness mean %6.3f ms   median %6.3f   worst %6.3f   (%zu wake-ups)"
        "   CPU %4.1f%% of the wait\n",
        mode, sum / 1000.0 / static_cast<double>(late.size()), late[late.size() / 2] / 1000.0,
        late.back() / 1000.0, late.size(),
        100.0 * static_cast<double>(cpu) / static_cast<double>(wall));
    return 0;
}

int run_self(const char* mode) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" " + mode;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(self, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return 1;
    }
    // Waiting keeps the runs from overlapping, and the exit code is final only once the process
    // has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return measure(argv[1]);
    std::printf(
        "Sleeps to absolute deadlines (%d short waits of 1-26 ms, %d of 260 ms), fresh "
        "process each run\n",
        short_rounds * 5, strikes);
    HANDLE probe = CreateWaitableTimerExW(nullptr, nullptr, 2, TIMER_ALL_ACCESS);
    std::printf("  (this system %s the high-resolution waitable timer)\n",
                probe != nullptr ? "has" : "lacks");
    if (probe != nullptr) CloseHandle(probe);
    // The children write to the same output through buffers of their own; unflushed, a redirected
    // heading could land after their rows.
    std::fflush(stdout);
    int failed = 0;
    for (const char* mode : {"timer", "fallback"}) {
        for (int i = 0; i < runs; ++i) failed |= run_self(mode);
    }
    return failed;
}
