// The console keyboard on a POSIX terminal: the bytes the terminal sends, decoded into the
// console's key codes and queued until read. A lone Esc is told from the start of a sequence
// by a short wait. The terminal's mode is the terminal file's (terminal_posix.h).
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include "console/console.h"
#include "console/keyboard_posix.h"
#include "console/terminal_posix.h"
#include "console/vt_codes.h"
#include "util/clock.h"

namespace {

// A lone Esc is the Esc key once this long has passed without the rest of a sequence.
constexpr int esc_wait_ms = 50;

std::vector<unsigned char> bytes;   // received, not yet decoded
long long unfinished_since_us = 0;  // when the unfinished sequence at the front began
std::deque<int> codes;              // decoded, not yet read
bool keyboard_gone = false;         // end of input or a read error: no key will come again
bool awaiting_report = false;
bool report_seen = false;
int report_row = 0;
int report_col = 0;

long long now_us() {
    return clock_now_us();
}

// Waits up to `timeout_ms` (forever when negative) for input and takes all that has come.
// False when nothing came.
bool receive(int timeout_ms) {
    const int fd = terminal_input_fd();
    if (fd < 0 || keyboard_gone) return false;
    const long long deadline = timeout_ms < 0 ? 0 : now_us() + timeout_ms * 1000LL;
    const int resume_fd = terminal_resume_fd();
    for (;;) {
        // Back from a stop, the waiting reader redraws first.
        if (terminal_resumed()) return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        if (resume_fd >= 0) FD_SET(resume_fd, &readable);
        timeval tv{};
        timeval* wait = nullptr;
        if (timeout_ms >= 0) {
            long long left = deadline - now_us();
            if (left < 0) left = 0;
            tv.tv_sec = static_cast<time_t>(left / 1000000);
            tv.tv_usec = static_cast<suseconds_t>(left % 1000000);
            wait = &tv;
        }
        const int ready = select(std::max(fd, resume_fd) + 1, &readable, nullptr, nullptr, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !FD_ISSET(fd, &readable)) return false;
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

bool keyboard_ready() {
    if (terminal_input_fd() < 0) return false;
    if (!terminal_keyboard_begun()) keyboard_begin();
    return true;
}

}  // namespace

bool keyboard_at_end() {
    return keyboard_gone;
}

bool keyboard_read_cursor_report(long long deadline_us, int* row, int* col) {
    awaiting_report = true;
    report_seen = false;
    decode();
    while (!report_seen) {
        const long long left = deadline_us - now_us();
        if (left <= 0 || keyboard_gone) break;
        int wait = static_cast<int>((left + 999) / 1000);
        const int esc_left = esc_wait_left_ms();
        if (esc_left >= 0 && esc_left < wait) wait = esc_left;
        receive(wait);
        decode();
    }
    awaiting_report = false;
    if (!report_seen) return false;
    *row = report_row;
    *col = report_col;
    return true;
}

int keyboard_undecided_ms() {
    return esc_wait_left_ms();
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
        terminal_redraw_if_resumed();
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
        terminal_redraw_if_resumed();
    }
    const int code = codes.front();
    codes.pop_front();
    return code;
}
