// The console keyboard on a POSIX terminal: keys from the controlling terminal in
// non-canonical, unechoed mode, escape sequences decoded into the console's key codes, and
// the terminal given back in its own mode on every way out (Esc, exit, the signals that end
// or stop the process).
#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "console/console.h"
#include "console/terminal_posix.h"
#include "console/vt_codes.h"
#include "util/clock.h"

volatile std::sig_atomic_t terminal_colours_changed = 0;

namespace {

// A lone Esc is the Esc key once this long has passed without the rest of a sequence.
constexpr int esc_wait_ms = 50;
// The terminal's answer to a cursor position request; a terminal that does not answer three
// times in a row is not asked again.
constexpr int report_wait_ms = 250;
constexpr int unanswered_limit = 3;

// ---- Terminal mode: read by the signal handlers, so only plain flags and structures. ----

int tty_fd = -1;
termios original_mode;  // saved once, before the first change
termios raw_mode;
volatile std::sig_atomic_t have_original = 0;
volatile std::sig_atomic_t raw_wanted = 0;  // between keyboard_begin and keyboard_end
volatile std::sig_atomic_t raw_on = 0;      // the terminal is in raw_mode now
volatile std::sig_atomic_t resumed = 0;     // continued after a stop, not yet redrawn
void (*resume_redraw)() = nullptr;

bool tty_tried = false;
bool keyboard_gone = false;  // end of input or a read error: no key will come again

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

// ---- Signals: the handlers restore the terminal and then let the signal take its course. ----

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct SavedAction {
    int signal;
    struct sigaction action;
    bool replaced;
};
SavedAction saved_actions[6];
int saved_count = 0;

void set_action(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_ending_signal(int sig) {
    restore_terminal();
    set_action(sig, SIG_DFL);
    unblock(sig);
    raise(sig);
}

void on_stop_signal(int sig) {
    const int saved_errno = errno;
    const bool resume = raw_wanted != 0;
    restore_terminal();
    set_action(sig, SIG_DFL);
    unblock(sig);
    raise(sig);
    // Stopped until continued; then back to unechoed keys.
    set_action(sig, on_stop_signal);
    if (resume) apply_raw_mode();
    errno = saved_errno;
}

// Also after a stop this program did not see (SIGSTOP), the shell may have reset the mode.
void on_continue_signal(int) {
    const int saved_errno = errno;
    if (raw_wanted) {
        apply_raw_mode();
        resumed = 1;
    }
    errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
    SavedAction& saved = saved_actions[saved_count++];
    saved.signal = sig;
    saved.replaced = false;
    if (sigaction(sig, nullptr, &saved.action) != 0) return;
    // A signal the process was told to ignore stays ignored.
    if (saved.action.sa_handler == SIG_IGN) return;
    set_action(sig, handler);
    saved.replaced = true;
}

void install_handlers() {
    if (saved_count > 0) return;
    for (int sig : ending_signals) install(sig, on_ending_signal);
    install(SIGTSTP, on_stop_signal);
    install(SIGCONT, on_continue_signal);
}

void remove_handlers() {
    for (int i = 0; i < saved_count; ++i) {
        if (saved_actions[i].replaced)
            sigaction(saved_actions[i].signal, &saved_actions[i].action, nullptr);
    }
    saved_count = 0;
}

void restore_at_exit() {
    raw_wanted = 0;
    restore_terminal();
}

// ---- Bytes and keys ----

std::vector<unsigned char> bytes;   // received, not yet decoded
long long unfinished_since_us = 0;  // when the unfinished sequence at the front began
std::deque<int> codes;              // decoded, not yet read
bool awaiting_report = false;
bool report_seen = false;
int report_row = 0;
int report_col = 0;
int unanswered = 0;

long long now_us() {
    return clock_now_us();
}

// Waits up to `timeout_ms` (forever when negative) for input and takes all that has come.
// False when nothing came.
bool receive(int timeout_ms) {
    const int fd = terminal_input_fd();
    if (fd < 0 || keyboard_gone) return false;
    const long long deadline = timeout_ms < 0 ? 0 : now_us() + timeout_ms * 1000LL;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval tv{};
        timeval* wait = nullptr;
        if (timeout_ms >= 0) {
            long long left = deadline - now_us();
            if (left < 0) left = 0;
            tv.tv_sec = static_cast<time_t>(left / 1000000);
            tv.tv_usec = static_cast<suseconds_t>(left % 1000000);
            wait = &tv;
        }
        const int ready = select(fd + 1, &readable, nullptr, nullptr, wait);
        // Back from a stop, the waiting reader redraws first.
        if (ready < 0 && errno == EINTR && resumed) return false;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        break;
    }
    bool got = false;
    for (;;) {
        unsigned char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            if (bytes.empty()) unfinished_since_us = now_us();
            bytes.insert(bytes.end(), chunk, chunk + n);
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) keyboard_gone = true;
        return got;
    }
}

// Milliseconds until the unfinished sequence at the front counts as a lone Esc; -1 if none.
int esc_wait_left_ms() {
    if (bytes.empty()) return -1;
    const long long left = unfinished_since_us + esc_wait_ms * 1000LL - now_us();
    return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}

// Turns the bytes received into key codes (and a cursor report) as far as they go.
void decode() {
    while (!bytes.empty()) {
        // Once the keyboard is gone nothing can finish a sequence.
        const bool expired = keyboard_gone || esc_wait_left_ms() == 0;
        const VtInput in = decode_vt_input(bytes.data(), static_cast<int>(bytes.size()), !expired);
        if (in.kind == VtInputKind::incomplete) return;
        bytes.erase(bytes.begin(), bytes.begin() + in.length);
        unfinished_since_us = now_us();
        if (in.kind == VtInputKind::key) {
            for (int i = 0; i < in.count; ++i) codes.push_back(in.codes[i]);
        } else if (in.kind == VtInputKind::cursor_report && awaiting_report) {
            report_seen = true;
            report_row = in.row;
            report_col = in.col;
        }
    }
}

// The screen again after a stop, from the main path: handlers only record the signal.
void redraw_if_resumed() {
    if (!resumed) return;
    resumed = 0;
    if (resume_redraw != nullptr) resume_redraw();
}

bool keyboard_ready() {
    if (terminal_input_fd() < 0) return false;
    if (!raw_wanted) keyboard_begin();
    return true;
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
    if (terminal_input_fd() < 0 || keyboard_gone || unanswered >= unanswered_limit) return false;
    // The answer must not echo, and must arrive without a line end.
    const bool was_raw = raw_on != 0;
    if (!was_raw && !enter_raw_mode()) return false;

    static const char request[] = "\033[6n";
    write_raw(request, sizeof request - 1);
    awaiting_report = true;
    report_seen = false;
    const long long deadline = now_us() + report_wait_ms * 1000LL;
    decode();
    while (!report_seen) {
        const long long left = deadline - now_us();
        if (left <= 0 || keyboard_gone) break;
        int wait = static_cast<int>((left + 999) / 1000);
        const int esc_left = esc_wait_left_ms();
        if (esc_left >= 0 && esc_left < wait) wait = esc_left;
        receive(wait);
        decode();
    }
    awaiting_report = false;
    if (!was_raw) restore_mode();

    if (!report_seen) {
        ++unanswered;
        return false;
    }
    unanswered = 0;
    *row = report_row;
    *col = report_col;
    return true;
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

void keyboard_on_resume(void (*redraw)()) {
    resume_redraw = redraw;
}

void keyboard_end() {
    const bool was_raw = raw_on != 0;
    raw_wanted = 0;
    resumed = 0;
    restore_terminal();
    remove_handlers();
    // The pager leaves the cursor in the last column of a blanked row; a shell prompt that
    // follows would start there and break across two rows.
    if (was_raw && isatty(STDOUT_FILENO)) {
        std::fflush(stdout);
        write_raw("\r", 1);
    }
}

int key_waiting() {
    if (!keyboard_ready()) return -1;
    if (codes.empty()) {
        receive(0);
        decode();
    }
    if (!codes.empty()) return 1;
    return keyboard_gone ? -1 : 0;
}

void discard_keys() {
    while (key_waiting() > 0) read_key();
    // An Esc not yet 50 ms old is still undecided between a key and the start of a sequence;
    // typed before the prompt, it goes too.
    bytes.clear();
}

int wait_for_key(int timeout_ms) {
    int waiting = key_waiting();
    if (waiting != 0) return waiting;
    const long long deadline = now_us() + timeout_ms * 1000LL;
    for (;;) {
        const long long left = deadline - now_us();
        if (left <= 0) break;
        int wait = static_cast<int>((left + 999) / 1000);
        const int esc_left = esc_wait_left_ms();
        if (esc_left >= 0 && esc_left < wait) wait = esc_left;
        receive(wait);
        decode();
        redraw_if_resumed();
        if (!codes.empty()) return 1;
        if (keyboard_gone) return -1;
    }
    return key_waiting();
}

int read_key() {
    if (!keyboard_ready()) return -1;
    while (codes.empty()) {
        if (keyboard_gone) {
            decode();
            if (codes.empty()) return -1;
            break;
        }
        receive(esc_wait_left_ms());
        decode();
        redraw_if_resumed();
    }
    const int code = codes.front();
    codes.pop_front();
    return code;
}
