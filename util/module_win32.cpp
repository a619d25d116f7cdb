// The running executable's own path on Windows.
#include <windows.h>

#include "util/platform_files.h"

int module_file_name(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    // The buffer holds `size` characters and the terminator; a path that fills it completely
    // was cut, and older systems leave such a result unterminated.
    const DWORD capacity = static_cast<DWORD>(size) + 1;
    DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), buf, capacity);
    if (length == 0) return 0;
    if (length >= capacity) {
        buf[size] = '\0';
        return size + 1;
    }
    return static_cast<int>(length);
}
