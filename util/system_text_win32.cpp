/*
 * Asks Windows for the message of an error code, fills in the subject, and trims the closing
 * punctuation, falling back to the bare number when nothing is left.
 */
#include "util/system_text_win32.h"

#include <windows.h>

std::string system_error_text(unsigned long code, const char* subject) {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = size > 0 && text != nullptr ? std::string(text, size) : "";
    if (text != nullptr) LocalFree(text);
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves the placeholder in the text as it stands, so it is
    // filled here, the first one only.
    const std::size_t place = result.find("%1");
    if (place != std::string::npos) result.replace(place, 2, subject);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' ||
                               result.back() == '.' || result.back() == ' ')) {
        result.pop_back();
    }
    return result.empty() ? "error " + std::to_string(code) : result;
}
