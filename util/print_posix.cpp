// The program's lines on POSIX: a terminal takes the bytes as they are.
#include <cstdarg>
#include <cstdio>

#include "util/print.h"

void print_out(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
}

void print_err(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
}
