// The terminal as the POSIX console files share it: the device keys come from, its mode while
// keys are read, the cursor position report, and the state that the way back to the
// terminal's own mode needs. The mode is taken and given back by keyboard_begin and
// keyboard_end (console/console.h).
#pragma once

#include <csignal>

// The terminal device keys are read from (the controlling terminal, also when standard input
// is redirected), opened on first need; -1 when the process has none.
int terminal_input_fd();

// True while keys are read unechoed (between keyboard_begin and keyboard_end), so that
// nothing but this program's own output moves the cursor.
bool terminal_keys_unechoed();

// True between keyboard_begin and keyboard_end.
bool terminal_keyboard_begun();

// True once the program was continued after a stop while keys were read, until
// terminal_redraw_if_resumed or keyboard_end. Set by a signal handler, so a wait it interrupts can
// end early.
bool terminal_resumed();

// Readable from a continue until terminal_redraw_if_resumed or keyboard_end: a wait for keys
// waits on it too. -1 before keyboard_begin.
int terminal_resume_fd();

// After a stop and continue, calls the redraw of keyboard_on_resume once, from the main path:
// the handlers only record the signal. Otherwise does nothing.
void terminal_redraw_if_resumed();

// Asks the terminal where the cursor is and waits a short time for the answer. Keys that
// arrive before the answer are kept for the keyboard. False when no answer came.
bool terminal_cursor_position(int* row, int* col);

// Set while the terminal draws in colours other than its defaults, so that the way out can
// put them back. Written by the output side, read by signal handlers.
extern volatile std::sig_atomic_t terminal_colours_changed;
