// Held signals on POSIX: the handlers only record the signal, the writer acts on it. Every
// signal that would end the process is held (util/ending_signals_posix.h), except the file size
// limit's, which is ignored instead so that the write fails.
#include <signal.h>

#include <csignal>

#include "util/ending_signals_posix.h"
#include "util/interrupts.h"

namespace {

struct sigaction saved[NSIG];
bool installed[NSIG];
struct sigaction saved_file_size;
volatile std::sig_atomic_t held = 0;

void on_ending_signal(int sig) {
    if (held == 0) held = sig;
}

}  // namespace

void interrupts_hold() {
    held = 0;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    // A write under way goes on; the writer looks at the flag between blocks.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < ending_signal_count(); ++i) {
        const int sig = ending_signal(i);
        if (sig == SIGXFSZ || sig <= 0 || sig >= NSIG) continue;
        sigaction(sig, nullptr, &saved[sig]);
        installed[sig] = saved[sig].sa_handler != SIG_IGN;
        if (installed[sig]) sigaction(sig, &action, nullptr);
    }
    // Past the size limit the write fails with EFBIG, which the writer reports.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_file_size);
}

int interrupt_held() {
    return held;
}

void interrupts_release() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (installed[sig]) sigaction(sig, &saved[sig], nullptr);
        installed[sig] = false;
    }
    sigaction(SIGXFSZ, &saved_file_size, nullptr);
    const int sig = held;
    held = 0;
    if (sig != 0) std::raise(sig);
}
