// The signals whose default action ends the process, in one table for every part that must
// act before the process goes (the terminal's mode given back, a half-written file removed).
#pragma once

// The number of signals in the table, and the one at `index` (0 to ending_signal_count() - 1).
int ending_signal_count();
int ending_signal(int index);
