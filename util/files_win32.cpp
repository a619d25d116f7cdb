// Files and paths on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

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

std::FILE* take_stdout_binary() {
    std::fflush(stdout);
    const int fd = _dup(_fileno(stdout));
    if (fd < 0) return nullptr;
    // Text mode would turn every 0x0A byte of the samples into 0x0D 0x0A.
    _setmode(fd, _O_BINARY);
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        return nullptr;
    }
    // Unbuffered: the writer sends large blocks, which a buffer would cut into its own size.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    _dup2(_fileno(stderr), _fileno(stdout));
    return stream;
}

// Windows file names ignore letter case: the exact lookup has found any such name already.
bool16 find_ignoring_case(char*) {
    return 0;
}
