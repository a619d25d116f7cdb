// The program's lines on POSIX: into a file or pipe the bytes go as given; a terminal is shown
// any control characters among them as escapes (util/print_posix.h).
#include "util/print_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "util/print.h"
#include "util/text.h"

namespace {

// The program's own standard error once keep_error_output has copied it; else stderr.
std::FILE* error_output = nullptr;

std::string format(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string out(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), fmt, args);
    out.resize(static_cast<size_t>(length));
    return out;
}

void vprint(std::FILE* stream, const char* fmt, va_list args) {
    if (!isatty(fileno(stream))) {
        std::vfprintf(stream, fmt, args);
        return;
    }
    const std::string shown = shown_on_terminal(format(fmt, args));
    std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace

std::string shown_on_terminal(const std::string& text) {
    return shown_controls(text, true);
}

void print_out(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(stdout, fmt, args);
    va_end(args);
}

void print_err(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint(error_output != nullptr ? error_output : stderr, fmt, args);
    va_end(args);
}

void keep_error_output() {
    if (error_output != nullptr) return;
    // Not 0 to 2: a stream closed at start keeps its number with a stand-in.
    const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0) return;
    error_output = fdopen(fd, "w");
    if (error_output == nullptr) {
        close(fd);
        return;
    }
    // Unbuffered as stderr is: each line goes out whole as it is printed, in its place among
    // anything written to standard error.
    std::setvbuf(error_output, nullptr, _IONBF, 0);
}
