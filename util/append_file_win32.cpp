// Appending on Windows: each write goes to the file's end as it is then, so lines of two sessions
// at once never interleave within a line; a reparse point (a link) in the file's place is opened
// as itself and refused. A FIFO cannot be put in a folder here: named pipes have a space of their
// own.
#include <windows.h>

#include <cstdint>
#include <string>

#include "util/append_file.h"
#include "util/system_text_win32.h"

namespace {

// Whether the file of `size` bytes ends within a line: the last session's newline was lost.
bool ends_within_line(HANDLE file, std::uint64_t size) {
    if (size == 0) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    return ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n';
}

// After a write that stopped part way, takes its `done` bytes off again, so that no part-line
// is left for the next session's line to be glued to; left when another line came after them.
void cut_back(HANDLE file, std::uint64_t size_before, DWORD done) {
    LARGE_INTEGER now{};
    if (done == 0 || !GetFileSizeEx(file, &now) ||
        static_cast<std::uint64_t>(now.QuadPart) != size_before + done)
        return;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size_before);
    SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end);
}

}  // namespace

bool append_to_file(const std::string& folder, const std::string& name, const std::string& text,
                    std::string* error) {
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = folder + ": " + system_error_text(GetLastError());
        return false;
    }
    const std::string path = folder + "\\" + name;
    // Read for the last byte; written anywhere only to take a part-line off.
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": " + system_error_text(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const char* refused = nullptr;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        refused = "not a regular file";
    } else if (info.nNumberOfLinks > 1) {
        // Written through, a hard link would change a file elsewhere, as a symbolic one would.
        refused = "a hard link to another file";
    }
    if (refused != nullptr) {
        *error = path + ": " + refused;
        CloseHandle(file);
        return false;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::string line = ends_within_line(file, size) ? "\n" + text : text;
    // The offset that means the end of the file at the time of the write.
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, &at_end) != 0 &&
        written == line.size();
    if (!ok) {
        *error = path + ": " + system_error_text(GetLastError());
        cut_back(file, size, written);
    }
    CloseHandle(file);
    return ok;
}
