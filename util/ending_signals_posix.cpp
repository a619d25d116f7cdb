// The signals that end the process, on POSIX. Every signal whose default action is to end the
// process and that reaches it from outside: a key (INT, QUIT), the terminal or session going
// (HUP), a kill or timeout (TERM, USR1, USR2, ALRM, the real-time signals), a reader that went
// away (PIPE), a limit (XCPU, XFSZ), timers (VTALRM, PROF), I/O and power notices, and abort.
// Left out are the faults of the program's own instructions (SEGV, BUS, FPE, ILL, TRAP, SYS):
// a handler returns to the faulting instruction, and the sanitizers and debuggers own them.
// The stop signals (TSTP, TTIN, TTOU) stop rather than end and have a policy of their own.
#include "util/ending_signals_posix.h"

#include <signal.h>

namespace {

const int named_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM,
    SIGPIPE,   SIGXCPU, SIGXFSZ, SIGABRT, SIGVTALRM, SIGPROF,
#if defined(SIGIO)
    SIGIO,
#elif defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};
constexpr int named_count = sizeof named_signals / sizeof named_signals[0];

// The real-time signals the C library leaves to programs; their numbers are known only at
// run time, so they are taken once, before any handler can ask.
int realtime_first = 0;
int realtime_count = 0;

void take_realtime() {
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    static bool taken = false;
    if (taken) return;
    taken = true;
    realtime_first = SIGRTMIN;
    realtime_count = SIGRTMAX >= SIGRTMIN ? SIGRTMAX - SIGRTMIN + 1 : 0;
#endif
}

}  // namespace

int ending_signal_count() {
    take_realtime();
    return named_count + realtime_count;
}

int ending_signal(int index) {
    if (index < named_count) return named_signals[index];
    return realtime_first + (index - named_count);
}
