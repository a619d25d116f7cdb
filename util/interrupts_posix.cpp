// Held signals on POSIX: the handlers only record the signal, the writer acts on it.
#include <signal.h>

#include <csignal>

#include "util/interrupts.h"

namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int signal_count = sizeof ending_signals / sizeof ending_signals[0];

struct sigaction saved[signal_count];
bool installed[signal_count];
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
    for (int i = 0; i < signal_count; ++i) {
        sigaction(ending_signals[i], nullptr, &saved[i]);
        installed[i] = saved[i].sa_handler != SIG_IGN;
        if (installed[i]) sigaction(ending_signals[i], &action, nullptr);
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
    for (int i = 0; i < signal_count; ++i) {
        if (installed[i]) sigaction(ending_signals[i], &saved[i], nullptr);
        installed[i] = false;
    }
    sigaction(SIGXFSZ, &saved_file_size, nullptr);
    const int sig = held;
    held = 0;
    if (sig != 0) std::raise(sig);
}
