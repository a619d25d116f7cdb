// The signals that end or stop the process, taken as each part of the program asks: a ring
// written to a file, a box on the broker, a screen at the terminal. One file a platform
// installs every handler, by the policy stated at its top (stop_signals_posix.cpp,
// stop_signals_win32.cpp), so that no part depends on the order in which another asked.
#pragma once

#include <cstdint>

// ---- A ring written to a file ----

// From now on the signals that end the process are only recorded, so that what was half
// written can be removed, and a write past the file size limit fails instead of ending the
// process. A signal the process ignores stays ignored.
void stop_signals_hold();

// The signal recorded since `stop_signals_hold`, or 0.
int stop_signal_held();

// The signals take their course again; one recorded meanwhile ends the process now, as it
// would have when it came.
void stop_signals_release();

// ---- A box on the broker ----

// From now on the signals that ask the process to end from outside (SIGTERM, SIGINT and SIGHUP;
// on Windows Ctrl-C, Ctrl-Break and a closed console) are only recorded and wake the box's
// wait, so that the box leaves through its own loop and says it is gone. For the rest of the
// process.
void stop_signals_box_begin();

// True once such a signal has come.
bool stop_signals_box_stopped();

// What a wait must wake on for a stop to end it at once: a descriptor on POSIX, a handle on
// Windows; -1 before stop_signals_box_begin. After a wait on it, stop_signals_box_woken.
std::intptr_t stop_signals_box_wake();
void stop_signals_box_woken();
// How often the process has been continued after a stop (SIGCONT) since
// stop_signals_box_begin: a wait that saw it change cannot tell how long what it read had waited.
// Always 0 on Windows, which stops no process so.
unsigned stop_signals_box_continued();

// The box has said it leaves: whatever holds the process for it (a closed console on Windows)
// may let it end.
void stop_signals_box_left();
