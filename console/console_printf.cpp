// Formatted direct writes: the same on every console, over SafeWriteFile.
#include <cstdarg>
#include <cstdio>

#include "console/console.h"

void console_printf(const char* fmt, ...) {
    if (fmt == nullptr) return;
    // Long enough for a screen of text; longer output is cut and stays terminated.
    static char buffer[console_printf_limit + 1];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    SafeWriteFile(buffer);
}
