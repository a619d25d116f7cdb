// Ending the process. A seam: unit tests replace it to observe an exit without leaving.
#pragma once

// Flushes standard output and ends the process with `status`. Where the console would close
// with the program, a failure (any other status than 0) waits for a key first.
[[noreturn]] void end_process(int status);
