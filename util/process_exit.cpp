// The real end of the process.
#include <cstdio>
#include <cstdlib>

#include "util/print.h"
#include "util/process.h"

void end_process(int status) {
    // The error indicator stays set after a failed write, whatever was flushed since.
    const bool flushed = std::fflush(stdout) == 0;
    if ((!flushed || std::ferror(stdout)) && !stdout_reader_gone()) {
        print_err("Error: Can't write to standard output\n");
        status = 2;
    }
    hold_console_on_failure(status);
    std::exit(status);
}
