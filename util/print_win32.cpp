// The program's lines on Windows: to a console as characters, to a file or pipe as bytes.
#include <cstdarg>
#include <cstdio>

#include "util/console_text_win32.h"
#include "util/print.h"

void print_out(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    print_stream_text(stdout, fmt, args);
    va_end(args);
}

void print_err(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    print_stream_text(stderr, fmt, args);
    va_end(args);
}

// Nothing on Windows mutes standard error beneath the program.
void keep_error_output() {}
