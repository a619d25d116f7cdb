// The key queue of a POSIX terminal as the terminal file needs it: the cursor position report
// arrives among the keys, so it is read through the same queue and the keys before it kept.
#pragma once

// True once the terminal's input has ended or failed: no key or report will come again.
bool keyboard_at_end();

// Reads input until the answer to a cursor position request has come or the steady clock
// reaches `deadline_us`; keys that arrive meanwhile stay queued for the keyboard. True with
// the 1-based `row` and `col` filled; false, leaving them alone, when no answer came.
bool keyboard_read_cursor_report(long long deadline_us, int* row, int* col);

// Milliseconds until input received but not yet decided (an Esc that may start a sequence)
// counts as keys; -1 when there is none. A wait on the terminal's input ends by then.
int keyboard_undecided_ms();
