// Ending the process. A seam: unit tests replace it to observe an exit without leaving.
#pragma once

// Flushes standard output and ends the process with `status`.
[[noreturn]] void end_process(int status);
