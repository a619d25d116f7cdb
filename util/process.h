// Ending the process. A seam: unit tests replace it to observe an exit without leaving.
#pragma once

// Flushes standard output and ends the process with `status`. Output that could not be
// written is reported on standard error and ends it with status 2 instead, unless the reader
// of a pipe went away. Where the console would close with the program, a failure (any other
// status than 0) waits for a key first.
[[noreturn]] void end_process(int status);

// Where standard input, output or error was closed, takes its number with a stream that cannot
// be written, so that no file opened later takes its place (and the program's text with it).
void hold_closed_streams();

// True when standard output is a pipe or socket whose reader has gone.
bool stdout_reader_gone();

// Where the console closes with the program (it was made for it alone), and `status` is a
// failure, waits for a key so the error can be read. Elsewhere does nothing.
void hold_console_on_failure(int status);
