// The standard streams on Windows: a closed stream's handle is no number a file could take.
#include "util/process.h"

void hold_closed_streams() {}

bool stdout_reader_gone() {
    return false;
}
