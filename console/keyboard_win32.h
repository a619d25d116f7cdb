// The Windows console keyboard as the other Windows console files share it: the input handle.
#pragma once

#include <windows.h>

// The console's own input (CONIN$, so redirected standard input does not matter), opened on
// first need; null while there is no console to read.
HANDLE console_input();

// Drops the events at the head of the console's input that give no key code (releases, mouse,
// focus, a modifier alone), so that its handle is signalled only while a key waits.
void console_input_drop_idle();
