// The program's own lines on standard output and standard error: the echo, error lines and
// DEBUG lines. Into a file or pipe the bytes go exactly as given. Where standard output or error
// is a console that shows characters rather than bytes (the Win32 console), the text is written
// as the characters it stands for, whatever code page the console has.
#pragma once

#include "util/text.h"

// Formatted printing to standard output, in text mode ("\n" ends a line as "\r\n" on Windows).
void print_out(const char* fmt, ...) PEALWIRE_PRINTF(1, 2);

// The same to standard error.
void print_err(const char* fmt, ...) PEALWIRE_PRINTF(1, 2);

// From now on the program's lines on standard error go to a copy of it taken here, so that
// muting standard error's descriptor for a library that writes there directly (the sound
// drivers beneath SDL) mutes none of them, whichever thread writes. Called once at start, before
// any thread; until then the lines go to standard error itself.
void keep_error_output();
