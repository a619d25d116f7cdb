// Files and paths on POSIX.
#include <glob.h>
#include <limits.h>
#include <sys/stat.h>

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
