// The running executable's own path on POSIX.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "util/platform_files.h"

int module_file_name(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    std::vector<char> path(PATH_MAX + 1, '\0');
#if defined(__APPLE__)
    uint32_t capacity = PATH_MAX;
    // Its only failure is a buffer too small for the path.
    if (_NSGetExecutablePath(path.data(), &capacity) != 0) return size + 1;
    std::vector<char> resolved(PATH_MAX + 1, '\0');
    if (realpath(path.data(), resolved.data()) != nullptr) path = resolved;
#else
    ssize_t len = readlink("/proc/self/exe", path.data(), PATH_MAX);
    // The kernel refuses a path longer than its own limit, and a result that fills the buffer
    // may have been cut: either way it does not fit, which is not the same as unknown.
    if ((len < 0 && errno == ENAMETOOLONG) || len >= PATH_MAX) return size + 1;
    if (len <= 0) return 0;
    path[static_cast<size_t>(len)] = '\0';
#endif
    int length = static_cast<int>(std::strlen(path.data()));
    if (length > size) return length;
    std::memcpy(buf, path.data(), static_cast<size_t>(length) + 1);
    return length;
}
