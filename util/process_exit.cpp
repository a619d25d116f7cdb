// The real end of the process.
#include <cstdio>
#include <cstdlib>

#include "util/process.h"

void end_process(int status) {
    std::fflush(stdout);
    std::exit(status);
}
