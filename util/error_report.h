// Reporting a failed system call in the system's own words.
#pragma once

#include <cstdio>

// Longest caption of a report, in characters, without the terminator.
constexpr int error_caption_limit = 256;

// Tells the user which operation failed (`context`, such as "SafeWriteFile:Error:2") and the
// system's description of the last error. The caption is "<context>:GetLastError:<number>",
// cut at error_caption_limit characters. Takes the error number before anything can change it.
void report_last_error(const char* context);

// Writes the caption for `context` and error `number` into `caption` (room for
// error_caption_limit characters and the terminator).
inline void format_error_caption(char* caption, const char* context, unsigned long number) {
    std::snprintf(caption, error_caption_limit + 1, "%s:GetLastError:%lu", context ? context : "",
                  number);
}
