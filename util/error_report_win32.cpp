// Reporting a failed system call in a message box, in the system's own words.
#include <windows.h>

#include "util/error_report.h"

void report_last_error(const char* context) {
    const DWORD number = GetLastError();
    char* text = nullptr;
    // The user's default language; insert markers in the system's text are shown as they are.
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, number, 0x400, reinterpret_cast<char*>(&text), 0, nullptr);
    char caption[error_caption_limit + 1] = {};
    format_error_caption(caption, context, number);
    // Owned by the console window, so the box opens in front of it rather than behind.
    MessageBoxA(GetConsoleWindow(),
                text != nullptr ? text : "The system has no description of this error.", caption,
                MB_ICONINFORMATION);
    LocalFree(text);
}
