// Timed key presses on a POSIX terminal. The keyboard waits on the terminal itself (no
// polling), so a press is stamped the moment its bytes wake the wait; presses that arrived
// together, or while the program was busy, share the stamp of the read that found them.
#include <unistd.h>

#include <algorithm>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/key_times.h"
#include "console/keyboard_posix.h"
#include "console/terminal_posix.h"
#include "util/clock.h"

int read_timed_key(long long deadline_us, TimedKey* key) {
    for (;;) {
        int wait_ms = 1000;
        if (deadline_us >= 0) {
            const long long left = deadline_us - clock_now_us();
            if (left <= 0) {
                // A caller that only looks for keys already there (its wait is elsewhere) still
                // draws its screen again after a stop, as every wait for a key does.
                terminal_redraw_if_resumed();
                const int waiting = key_waiting();
                if (waiting <= 0) return waiting;
                break;
            }
            wait_ms = static_cast<int>(std::min(left, 1000000LL) / 1000) + 1;
        }
        const int waiting = wait_for_key(wait_ms);
        if (waiting < 0) return -1;
        if (waiting > 0) break;
    }
    key->at_us = clock_now_us();
    key->repeat = false;
    key->code = read_key();
    if (key->code < 0) return -1;
    // An extended key is one press.
    if ((key->code == key_fn_prefix || key->code == key_nav_prefix) && key_waiting() > 0)
        read_key();
    return 1;
}

bool keyboard_interactive() {
    return keyboard_lack() == KeyboardLack::none;
}

KeyboardLack keyboard_lack() {
    if (!isatty(STDIN_FILENO)) return KeyboardLack::input_not_terminal;
    if (terminal_input_fd() < 0) return KeyboardLack::no_controlling_terminal;
    return KeyboardLack::none;
}

long long keyboard_wait_beside(long long deadline_us, std::vector<std::intptr_t>* wake) {
    if (terminal_input_fd() >= 0) wake->push_back(terminal_input_fd());
    // A continue after a stop wakes it too, for the screen to be drawn again.
    if (terminal_resume_fd() >= 0) wake->push_back(terminal_resume_fd());
    const int undecided_ms = keyboard_undecided_ms();
    if (undecided_ms < 0) return deadline_us;
    return std::min(deadline_us, clock_now_us() + undecided_ms * 1000LL);
}
