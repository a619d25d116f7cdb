// The POSIX terminal under the console keyboard: the controlling terminal in non-canonical,
// unechoed mode while keys are read, given back in its own mode on every way out (Esc, exit,
// the signals that end or stop the process), and the cursor position report.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/keyboard_posix.h"
#include "console/terminal_posix.h"
#include "util/clock.h"
#include "util/stop_signals_posix.h"

volatile std::sig_atomic_t terminal_colours_changed = 0;

namespace {

// The terminal's answer to a cursor position request; a terminal that does not answer three
// times in a row is not asked again.
constexpr int report_wait_ms = 250;
constexpr int unanswered_limit = 3;
int unanswered = 0;

// ---- Terminal mode: read by the signal handlers, so only plain flags and structures. ----

int tty_fd = -1;
termios original_mode;  // saved once, before the first change
termios raw_mode;
volatile std::sig_atomic_t have_original = 0;
volatile std::sig_atomic_t raw_wanted = 0;  // between keyboard_begin and keyboard_end
volatile std::sig_atomic_t raw_on = 0;      // the terminal is in raw_mode now
volatile std::sig_atomic_t resumed = 0;     // continued after a stop, not yet redrawn
// A byte for each continue: the handler may run on any thread (the sound library has its own),
// so a flag alone cannot end the main thread's wait.
int resume_pipe[2] = {-1, -1};
void (*resume_redraw)() = nullptr;

bool tty_tried = false;

void write_raw(const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void apply_raw_mode() {
    if (!have_original || tty_fd < 0) return;
    if (tcsetattr(tty_fd, TCSANOW, &raw_mode) == 0) raw_on = 1;
}

// The terminal's own mode back. Async-signal-safe. Also from the background: when Ctrl-Z
// stops a whole job, the shell may take the terminal back before this process has restored
// it, and a change of mode from the background would stop the process (SIGTTOU) there.
void restore_mode() {
    if (raw_on && have_original && tty_fd >= 0) {
        sigset_t ttou;
        sigset_t saved;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &saved);
        tcsetattr(tty_fd, TCSANOW, &original_mode);
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        raw_on = 0;
    }
}

// The one way back to the terminal's own mode and colours, on every way out. Async-signal-safe.
void restore_terminal() {
    restore_mode();
    if (terminal_colours_changed) {
        static const char normal[] = "\033[0m";
        write_raw(normal, sizeof normal - 1);
        terminal_colours_changed = 0;
    }
}

bool enter_raw_mode() {
    const int fd = terminal_input_fd();
    if (fd < 0) return false;
    if (!have_original) {
        if (tcgetattr(fd, &original_mode) != 0) return false;
        raw_mode = original_mode;
        // Keys one at a time, unechoed; Enter as 13; Ctrl-S a key, not a halt of the output
        // that the pager would wait behind. Signals stay: Ctrl-C still interrupts.
        raw_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw_mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
        raw_mode.c_cc[VMIN] = 1;
        raw_mode.c_cc[VTIME] = 0;
        have_original = 1;
    }
    apply_raw_mode();
    return raw_on != 0;
}

// ---- Signals (util/stop_signals_posix.cpp): what the terminal does when one ends or stops. ----

// After a stop of the process's own: back to unechoed keys.
void take_again() {
    if (raw_wanted) apply_raw_mode();
}

// Also after a stop this program did not see (SIGSTOP), the shell may have reset the mode.
void continued() {
    if (!raw_wanted) return;
    apply_raw_mode();
    // The byte before the flag, and the flag cleared before the bytes: however the two
    // threads meet, no byte is left behind without its flag (a wait would end at once,
    // again and again), and a flag left without a byte is seen before the next wait.
    if (resume_pipe[1] >= 0) {
        const char byte = 1;
        (void)!write(resume_pipe[1], &byte, 1);
    }
    resumed = 1;
}

void clear_resumed() {
    resumed = 0;
    char drained[16];
    while (resume_pipe[0] >= 0 && read(resume_pipe[0], drained, sizeof drained) > 0) {
    }
}

void install_handlers() {
    if (resume_pipe[0] < 0 && pipe(resume_pipe) == 0) {
        for (int end : resume_pipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    stop_signals_screen_begin(StopSignalScreen{restore_terminal, take_again, continued});
}

void restore_at_exit() {
    raw_wanted = 0;
    restore_terminal();
}

}  // namespace

int terminal_input_fd() {
    if (!tty_tried) {
        tty_tried = true;
        tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    return tty_fd;
}

bool terminal_keys_unechoed() {
    return raw_wanted && raw_on;
}

bool terminal_cursor_position(int* row, int* col) {
    if (terminal_input_fd() < 0 || keyboard_at_end() || unanswered >= unanswered_limit) {
        return false;
    }
    // The answer must not echo, and must arrive without a line end.
    const bool was_raw = raw_on != 0;
    if (!was_raw && !enter_raw_mode()) return false;

    static const char request[] = "\033[6n";
    write_raw(request, sizeof request - 1);
    const bool answered =
        keyboard_read_cursor_report(clock_now_us() + report_wait_ms * 1000LL, row, col);
    if (!was_raw) restore_mode();

    if (!answered) {
        ++unanswered;
        return false;
    }
    unanswered = 0;
    return true;
}

bool terminal_keyboard_begun() {
    return raw_wanted != 0;
}

bool terminal_resumed() {
    return resumed != 0;
}

int terminal_resume_fd() {
    return resume_pipe[0];
}

void terminal_redraw_if_resumed() {
    if (!resumed) return;
    clear_resumed();
    if (resume_redraw != nullptr) resume_redraw();
}

void keyboard_begin() {
    if (terminal_input_fd() < 0) return;
    static bool exit_hook = false;
    if (!exit_hook) {
        exit_hook = true;
        std::atexit(restore_at_exit);
    }
    install_handlers();
    raw_wanted = 1;
    if (!raw_on) enter_raw_mode();
}

void keyboard_take_ctrl_c() {
    if (!raw_wanted || !have_original) return;
    // Only the interrupt character: Ctrl-Z, Ctrl-\ and the signals from elsewhere stay.
    raw_mode.c_cc[VINTR] = _POSIX_VDISABLE;
    if (raw_on) apply_raw_mode();
}

void keyboard_on_resume(void (*redraw)()) {
    resume_redraw = redraw;
}

void keyboard_end() {
    const bool was_raw = raw_on != 0;
    raw_wanted = 0;
    clear_resumed();
    restore_terminal();
    // The next keyboard_begin interrupts on Ctrl-C again.
    if (have_original) raw_mode.c_cc[VINTR] = original_mode.c_cc[VINTR];
    stop_signals_screen_end();
    // The pager leaves the cursor in the last column of a blanked row; a shell prompt that
    // follows would start there and break across two rows.
    if (was_raw && isatty(STDOUT_FILENO)) {
        std::fflush(stdout);
        write_raw("\r", 1);
    }
}
