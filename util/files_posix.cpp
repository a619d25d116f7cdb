// Files and paths on POSIX.
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "util/platform_files.h"
#include "util/text.h"

int path_limit() {
    return PATH_MAX - 1;
}

char path_separator() {
    return '/';
}

bool16 file_exists(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    // A literal name first: a directory may hold "[" or "*" in its own name.
    struct stat st {};
    if (stat(path, &st) == 0) return 1;
    if (std::strpbrk(path, "*?") == nullptr) return 0;
    glob_t found{};
    bool any = glob(path, GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any ? 1 : 0;
}

std::FILE* create_new_file(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

std::FILE* take_stdout_binary() {
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return stream;
}
