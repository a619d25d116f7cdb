// The running executable's own path on POSIX.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <errno.h>
#include <sys/auxv.h>
#endif

#include "util/platform_files.h"
#include "util/program_path_posix.h"

int module_file_name(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
#if defined(__APPLE__)
    std::vector<char> path(PATH_MAX + 1, '\0');
    uint32_t capacity = PATH_MAX;
    // Its only failure is a buffer too small for the path.
    if (_NSGetExecutablePath(path.data(), &capacity) != 0) return size + 1;
    std::vector<char> resolved(PATH_MAX + 1, '\0');
    if (realpath(path.data(), resolved.data()) != nullptr) path = resolved;
    int length = static_cast<int>(std::strlen(path.data()));
    if (length > size) return length;
    std::memcpy(buf, path.data(), static_cast<size_t>(length) + 1);
    return length;
#else
    // Without /proc (a small container), the path the kernel was asked to run, then the name
    // the caller gave.
    const ProgramPathSources from{"/proc/self/exe",
                                  reinterpret_cast<const char*>(getauxval(AT_EXECFN)),
                                  program_invocation_name, std::getenv("PATH")};
    return program_path(from, buf, size);
#endif
}
