// Holding off the signals that end the process (Ctrl-C, a closed terminal, a kill) while a file
// is written, so that what was half written can be removed before the process goes.
#pragma once

// From now on those signals are only recorded, and a write past the file size limit fails
// instead of ending the process. A signal the process ignores stays ignored.
void interrupts_hold();

// The signal recorded since `interrupts_hold`, or 0.
int interrupt_held();

// The signals take their course again; one recorded meanwhile ends the process now, as it
// would have when it came.
void interrupts_release();
