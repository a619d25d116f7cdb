// Reporting a failed system call on POSIX. A terminal program opens no windows: the caption
// and the system's text go to standard error.
#include <cerrno>
#include <cstring>

#include "util/error_report.h"
#include "util/print.h"

void report_last_error(const char* context) {
    const int number = errno;
    char caption[error_caption_limit + 1];
    format_error_caption(caption, context, static_cast<unsigned long>(number));
    print_err("%s: %s\n", caption, std::strerror(number));
}
