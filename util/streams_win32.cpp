// The standard streams on Windows. The C runtime keeps the numbers 0 to 2 for the standard
// streams, open or not, so there is nothing to hold. A console made for this program alone (a
// double-click in Explorer, a shortcut) closes the moment the program ends, taking an error
// line with it before anyone could read it: then the program waits for a key first (the wait
// end_process was given). A console shared with a shell stays open by itself and never waits.
#include <windows.h>

#include "util/process.h"

void hold_closed_streams() {}

bool stdout_reader_gone() {
    return false;
}

namespace {

bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Only this process is attached to the console, and the error went to it.
bool console_closes_with_us() {
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    return is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE);
}

}  // namespace

bool console_closes_on_failure(int status) {
    // Every failure the program reports ends with a status other than 0.
    return status != 0 && console_closes_with_us();
}
