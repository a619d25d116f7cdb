// The stop signals' policy on POSIX. Every handler of a signal that ends or stops the process is
// installed here, from what the parts running now have asked for; a part says what it needs,
// never what another part had installed before it.
//
// The signals that end the process: every one whose default action ends it and that reaches it
// from outside: a key (INT, QUIT), the terminal or session going (HUP), a kill or timeout (TERM,
// USR1, USR2, ALRM, the real-time signals), a reader that went away (PIPE), a limit (XCPU,
// XFSZ), timers (VTALRM, PROF), I/O and power notices, and abort. Left out are the faults of the
// program's own instructions (SEGV, BUS, FPE, ILL, TRAP, SYS): a handler returns to the faulting
// instruction, and the sanitizers and debuggers own them.
//
// What each signal does, the first that applies:
// - A signal the process was started ignoring (nohup) stays ignored. In a box PIPE is ignored
//   (a broker gone mid-write is a lost connection), and while a file is written XFSZ (a write
//   past the size limit fails and is reported).
// - A ring written to a file (stop_signals_hold): every other signal that ends the process is
//   recorded, the writer removes what it half wrote, and the signal is raised again when the
//   hold ends. A write under way goes on (SA_RESTART).
// - A box (stop_signals_box_begin): TERM, INT and HUP are recorded and wake the box's wait, so
//   that the box leaves through its own loop: it says it is gone (the broker's will speaks only
//   for a box that vanished), gives the terminal back, and ends with status 0. CONT is counted
//   (restarting what it interrupts), so that the box's wait knows what it reads may have waited
//   through a stop.
// - A screen (stop_signals_screen_begin, while keys are read): a signal that ends the process
//   gives the terminal its own mode and colours back, then ends the process by its default
//   action, so that the shell sees the signal that came. TSTP gives the terminal back, stops, and
//   takes the keys unechoed again when continued; CONT, also after a STOP never seen, takes the
//   keys again and wakes the screen's wait, for the screen to be drawn again.
// - Otherwise the signal does what it did before this file took it.
#include "util/stop_signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "util/stop_signals.h"

namespace {

const int named_ending[] = {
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

using Handler = void (*)(int);

// What has been asked for; changed only from the main path, read by the handlers.
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t boxed = 0;
volatile std::sig_atomic_t screened = 0;
StopSignalScreen screen{};

volatile std::sig_atomic_t held = 0;
volatile std::sig_atomic_t box_stop = 0;
volatile std::sig_atomic_t box_continued = 0;
int box_pipe[2] = {-1, -1};

// What a signal did before this file took it, kept while it is taken.
struct Before {
    bool taken = false;
    struct sigaction action;
};
Before before[NSIG];

void set_action(int sig, Handler handler, int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_held(int sig) {
    if (held == 0) held = sig;
}

void on_box_stop(int sig) {
    box_stop = sig;
    const int saved_errno = errno;
    if (box_pipe[1] >= 0) (void)!write(box_pipe[1], "x", 1);
    errno = saved_errno;
}

void on_screen_end(int sig) {
    if (screen.give_back != nullptr) screen.give_back();
    set_action(sig, SIG_DFL, 0);
    unblock(sig);
    raise(sig);
}

void on_screen_stop(int sig) {
    const int saved_errno = errno;
    if (screen.give_back != nullptr) screen.give_back();
    set_action(sig, SIG_DFL, 0);
    unblock(sig);
    raise(sig);
    // Stopped until continued.
    set_action(sig, on_screen_stop, 0);
    if (screen.take_again != nullptr) screen.take_again();
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    if (boxed) box_continued = box_continued + 1;
    if (screened && screen.continued != nullptr) screen.continued();
    errno = saved_errno;
}

// The handler the policy gives `sig` now (null: what it did before), and its flags.
Handler wanted(int sig, bool ending, int* flags) {
    *flags = 0;
    if (boxed && sig == SIGPIPE) return SIG_IGN;
    if (holding && sig == SIGXFSZ) return SIG_IGN;
    if (holding && ending) {
        *flags = SA_RESTART;
        return on_held;
    }
    if (boxed && (sig == SIGTERM || sig == SIGINT || sig == SIGHUP)) return on_box_stop;
    if (screened && ending) return on_screen_end;
    if (screened && sig == SIGTSTP) return on_screen_stop;
    if (screened && sig == SIGCONT) return on_continue;
    if (boxed && sig == SIGCONT) {
        *flags = SA_RESTART;
        return on_continue;
    }
    return nullptr;
}

void apply_one(int sig, bool ending) {
    if (sig <= 0 || sig >= NSIG) return;
    int flags = 0;
    const Handler handler = wanted(sig, ending, &flags);
    Before& was = before[sig];
    if (handler == nullptr) {
        if (was.taken) sigaction(sig, &was.action, nullptr);
        was.taken = false;
        return;
    }
    if (!was.taken) {
        if (sigaction(sig, nullptr, &was.action) != 0) return;
        was.taken = true;
    }
    if (was.action.sa_handler == SIG_IGN) return;
    set_action(sig, handler, flags);
}

// Every signal of the policy given what it asks for now.
void apply() {
    for (int sig : named_ending) apply_one(sig, true);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    // Their numbers are known only at run time.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) apply_one(sig, true);
#endif
    apply_one(SIGTSTP, false);
    apply_one(SIGCONT, false);
}

}  // namespace

void stop_signals_hold() {
    held = 0;
    holding = 1;
    apply();
}

int stop_signal_held() {
    return held;
}

void stop_signals_release() {
    holding = 0;
    apply();
    const int sig = held;
    held = 0;
    if (sig != 0) std::raise(sig);
}

void stop_signals_box_begin() {
    if (box_pipe[0] < 0 && pipe(box_pipe) == 0) {
        for (int end : box_pipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    boxed = 1;
    apply();
}

bool stop_signals_box_stopped() {
    return box_stop != 0;
}

std::intptr_t stop_signals_box_wake() {
    return box_pipe[0];
}

unsigned stop_signals_box_continued() {
    return static_cast<unsigned>(box_continued);
}

void stop_signals_box_woken() {
    char drained[16];
    while (box_pipe[0] >= 0 && read(box_pipe[0], drained, sizeof drained) > 0) {
    }
}

// A signal waits for nothing: the process ends when the loop that it stopped is done.
void stop_signals_box_left() {}

void stop_signals_screen_begin(const StopSignalScreen& hooks) {
    screen = hooks;
    screened = 1;
    apply();
}

void stop_signals_screen_end() {
    screened = 0;
    apply();
}
