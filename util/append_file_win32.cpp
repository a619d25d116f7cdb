// Appending on Windows: the file opened for appending only, so each write goes to its end; a
// reparse point (a link) in the file's place is opened as itself and refused.
#include <windows.h>

#include <string>

#include "util/append_file.h"
#include "util/system_text_win32.h"

bool append_to_file(const std::string& folder, const std::string& name, const std::string& text,
                    std::string* error) {
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = folder + ": " + system_error_text(GetLastError());
        return false;
    }
    const std::string path = folder + "\\" + name;
    HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": " + system_error_text(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        *error = path + ": not a regular file";
        CloseHandle(file);
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
        written == text.size();
    if (!ok) *error = path + ": " + system_error_text(GetLastError());
    CloseHandle(file);
    return ok;
}
