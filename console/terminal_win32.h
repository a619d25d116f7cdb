// The console as the Windows console files share it.
#pragma once

#include <windows.h>

// The console's own input (CONIN$, so redirected standard input does not matter), opened on
// first need; null while there is no console to read.
HANDLE console_input();
