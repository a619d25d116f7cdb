// Reading a regular file on Windows: a named pipe or a device (CON, a COM port) is let go as
// soon as its handle shows what it is, before anything is read from it.
#include <windows.h>

#include <string>

#include "util/read_file.h"
#include "util/system_text_win32.h"

FileOpen open_regular_file(const char* path, RegularFile* file, std::string* error) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileOpen::not_regular;
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD number = GetLastError();
        *error = system_error_text(GetLastError());
        return number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND ? FileOpen::missing
                                                                                : FileOpen::failed;
    }
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return FileOpen::not_regular;
    }
    if (!GetFileSizeEx(handle, &size)) {
        *error = system_error_text(GetLastError());
        CloseHandle(handle);
        return FileOpen::failed;
    }
    file->handle = reinterpret_cast<std::intptr_t>(handle);
    file->size = static_cast<std::uint64_t>(size.QuadPart);
    return FileOpen::opened;
}

long long read_file_at(const RegularFile& file, std::uint64_t offset, unsigned char* to,
                       std::size_t size, std::string* error) {
    // A DWORD counts what one call reads; the callers ask for far less.
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), to, wanted, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        *error = system_error_text(GetLastError());
        return -1;
    }
    return got;
}

void close_regular_file(RegularFile* file) {
    if (file->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file->handle));
    file->handle = -1;
}
