// The stop signals' POSIX side as the terminal under a screen needs it (util/stop_signals.h has
// the rest): what the terminal does when a signal ends or stops the process.
#pragma once

// Each called from a signal handler, so async-signal-safe.
struct StopSignalScreen {
    void (*give_back)();   // the terminal's own mode and colours back
    void (*take_again)();  // after a stop of the process's own, keys read unechoed again
    void (*continued)();   // continued after any stop: keys again, the screen's wait woken
};

// While keys are read: a signal that ends the process gives the terminal back first, and a
// stop gives it back until the process is continued.
void stop_signals_screen_begin(const StopSignalScreen& screen);
void stop_signals_screen_end();
