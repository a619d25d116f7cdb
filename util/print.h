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
