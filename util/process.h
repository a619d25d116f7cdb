// Ending the process. A seam: unit tests replace it to observe an exit without leaving.
#pragma once

// Flushes standard output and ends the process with `status`. Output that could not be
// written is reported on standard error and ends it with status 2 instead, unless the reader
// of a pipe went away. Where the console would close with the program, a failure (any other
// status than 0) waits for a key first, with the wait set by set_end_process_wait.
[[noreturn]] void end_process(int status);

// Sets how end_process waits for a key before the console closes with an error on it (null:
// no wait). The console is a layer above this one, so the program hands the wait down as it
// starts.
void set_end_process_wait(void (*wait)());

// Where standard input, output or error was closed, takes its number with a stream that cannot
// be written, so that no file opened later takes its place (and the program's text with it).
void hold_closed_streams();

// True when standard output is a pipe or socket whose reader has gone.
bool stdout_reader_gone();

// True where the console closes with the program (it was made for it alone) and `status` is a
// failure: an error on it would go before it could be read. False elsewhere.
bool console_closes_on_failure(int status);
