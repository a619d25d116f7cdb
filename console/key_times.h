// Key presses with the time they arrived, for the tapper: each press read as soon as it
// comes, stamped on the steady clock (util/clock.h), and marked when the platform knows it to
// be a held key's repeat. One interface for every platform, bound per platform and replaced by
// scripted presses on virtual time in unit tests.
//
// A VT terminal reports presses only, never releases: a held key's auto-repeat comes as more
// presses of the same key, and is told apart by its timing alone (see learn/tap_decoder.h). The
// Windows console reports key-down and key-up events, so a key-down while the key is already
// down is marked as a repeat there.
#pragma once

#include <cstdint>
#include <vector>

struct TimedKey {
    int code;         // the key's first code, as read_key gives it (console/key_codes.h:
                      // key_esc; key_ctrl_c where the platform gives it as a key)
    long long at_us;  // when it arrived, on the steady clock
    bool repeat;      // known to be the repeat of a key held down
};

// Waits until the steady clock reaches `deadline_us` (without limit when negative) for a key
// press, between keyboard_begin and keyboard_end. 1 with `key` filled; 0 when the deadline
// came first; -1 when no keyboard can be read. A key's second code is read with it.
int read_timed_key(long long deadline_us, TimedKey* key);

// Before a wait of the caller's own (on a socket) that a key should end as well: adds what the
// wait must wake on to `wake` (the terminal and a continue after a stop on POSIX, descriptors;
// the console's input on Windows, a handle), and returns `deadline_us`, or sooner when a lone
// Esc is decided by time alone. Keys already read are not among them: read_timed_key first.
long long keyboard_wait_beside(long long deadline_us, std::vector<std::intptr_t>* wake);

// Whether the program was started from a keyboard: standard input is a terminal or console
// and keys can be read from it.
bool keyboard_interactive();

// What keeps keys from being read where keyboard_interactive is false: standard input is no
// terminal or console, or it is one but the process has no controlling terminal (started in a
// session of its own) to read them from.
enum class KeyboardLack { none, input_not_terminal, no_controlling_terminal };
KeyboardLack keyboard_lack();
