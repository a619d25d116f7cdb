// The real end of the process.
#include <cstdio>
#include <cstdlib>

#include "util/print.h"
#include "util/process.h"

namespace {
void (*end_wait)() = nullptr;
}

void set_end_process_wait(void (*wait)()) {
    end_wait = wait;
}

void end_process(int status) {
    // The error indicator stays set after a failed write, whatever was flushed since.
    const bool flushed = std::fflush(stdout) == 0;
    if ((!flushed || std::ferror(stdout)) && !stdout_reader_gone()) {
        print_err("Error: Can't write to standard output\n");
        status = 2;
    }
    if (console_closes_on_failure(status) && end_wait != nullptr) end_wait();
    std::exit(status);
}
