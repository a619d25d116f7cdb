// Held signals on Windows: the C runtime's Ctrl-C and Ctrl-Break signals, and SIGTERM. The
// runtime calls a console's handler on a thread of its own, so the record is atomic.
#include <atomic>
#include <csignal>

#include "util/interrupts.h"

namespace {

using Handler = void (*)(int);

const int ending_signals[] = {SIGINT, SIGBREAK, SIGTERM};
const int signal_count = sizeof ending_signals / sizeof ending_signals[0];

Handler saved[signal_count];
bool installed[signal_count];
std::atomic<int> held{0};

void on_ending_signal(int sig) {
    int none = 0;
    held.compare_exchange_strong(none, sig);
}

}  // namespace

void interrupts_hold() {
    held = 0;
    for (int i = 0; i < signal_count; ++i) {
        saved[i] = std::signal(ending_signals[i], on_ending_signal);
        installed[i] = saved[i] != SIG_ERR;
        if (saved[i] == SIG_IGN) {
            std::signal(ending_signals[i], SIG_IGN);
            installed[i] = false;
        }
    }
}

int interrupt_held() {
    return held;
}

void interrupts_release() {
    for (int i = 0; i < signal_count; ++i) {
        if (installed[i]) std::signal(ending_signals[i], saved[i]);
        installed[i] = false;
    }
    const int sig = held.exchange(0);
    if (sig != 0) std::raise(sig);
}
