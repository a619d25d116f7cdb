// Files and paths on Windows.
#include <windows.h>

#include "util/platform_files.h"
#include "util/text.h"

int path_limit() {
    return MAX_PATH - 1;
}

char path_separator() {
    return '\\';
}

bool16 file_exists(const char* path) {
    if (path == nullptr) return 0;
    // The file search honours wildcards, so "*.wav" exists when any WAV file does.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
}

// Windows file names ignore letter case: the exact lookup has found any such name already.
bool16 find_ignoring_case(char*) {
    return 0;
}
