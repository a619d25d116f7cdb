// The terminal as the POSIX console files share it: the device keys come from, the cursor
// position report (which arrives among the keys), and the state that the way back to the
// terminal's own mode needs.
#pragma once

#include <csignal>

// The terminal device keys are read from (the controlling terminal, also when standard input
// is redirected), opened on first need; -1 when the process has none.
int terminal_input_fd();

// True while keys are read unechoed (between keyboard_begin and keyboard_end), so that
// nothing but this program's own output moves the cursor.
bool terminal_keys_unechoed();

// Asks the terminal where the cursor is and waits a short time for the answer. Keys that
// arrive before the answer are kept for the keyboard. False when no answer came.
bool terminal_cursor_position(int* row, int* col);

// Set while the terminal draws in colours other than its defaults, so that the way out can
// put them back. Written by the output side, read by signal handlers.
extern volatile std::sig_atomic_t terminal_colours_changed;
