// The standard streams on Windows. Nothing to hold: the C runtime keeps the numbers 0 to 2 for
// the standard streams, open or not.
#include "util/process.h"

void hold_closed_streams() {}

bool stdout_reader_gone() {
    return false;
}
