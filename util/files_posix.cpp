// Files and paths on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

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
    // As with the Windows file search, only "*" and "?" in the last part are wildcards: the
    // folder is the one named, even where its name holds them.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (std::strpbrk(name, "*?") == nullptr) return 0;
    std::string pattern;
    for (const char* p = path; *p != '\0'; ++p) {
        const bool wildcard = p >= name && (*p == '*' || *p == '?');
        if (!wildcard && std::strchr("*?[\\", *p) != nullptr) pattern += '\\';
        pattern += *p;
    }
    glob_t found{};
    bool any = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any ? 1 : 0;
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
    // Unbuffered: the writer sends large blocks, which a buffer would cut into its own size.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return stream;
}

namespace {

char lower(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

}  // namespace

bool16 find_ignoring_case(char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    char* slash = std::strrchr(path, '/');
    const std::string folder = slash == nullptr ? "."
                               : slash == path  ? "/"
                                                : std::string(path, slash);
    char* name = slash == nullptr ? path : slash + 1;
    if (name[0] == '\0') return 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    std::string best;
    while (const dirent* entry = readdir(dir)) {
        if (!same_ignoring_case(entry->d_name, name)) continue;
        struct stat st {};
        const std::string full = folder + "/" + entry->d_name;
        if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        // readdir's order is the file system's; the choice must not be.
        if (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
    }
    closedir(dir);
    if (best.empty()) return 0;
    std::memcpy(name, best.c_str(), best.size());
    return 1;
}
