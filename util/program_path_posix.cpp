// The program's own path on POSIX, from the kernel's link to it or from the name it was
// started by.
#include "util/program_path_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Found { yes, no, too_long };

Found read_link(const char* link, std::string* path) {
    std::vector<char> target(PATH_MAX + 1, '\0');
    const ssize_t len = readlink(link, target.data(), PATH_MAX);
    // The kernel refuses a path longer than its own limit, and a result that fills the buffer
    // may have been cut: either way it does not fit, which is not the same as unknown.
    if ((len < 0 && errno == ENAMETOOLONG) || len >= PATH_MAX) return Found::too_long;
    if (len <= 0) return Found::no;
    path->assign(target.data(), static_cast<size_t>(len));
    return Found::yes;
}

// The file `name` names (relative to the current folder unless absolute), every link resolved.
Found resolve(const std::string& name, std::string* path) {
    struct stat st {};
    if (name.empty()) return Found::no;
    if (stat(name.c_str(), &st) != 0) return errno == ENAMETOOLONG ? Found::too_long : Found::no;
    if (!S_ISREG(st.st_mode)) return Found::no;
    std::vector<char> resolved(PATH_MAX + 1, '\0');
    if (realpath(name.c_str(), resolved.data()) == nullptr) {
        return errno == ENAMETOOLONG ? Found::too_long : Found::no;
    }
    path->assign(resolved.data());
    return Found::yes;
}

// As a shell finds a command: the first executable file of that name in the absolute folders
// of `search`. A relative or empty entry would be the current folder, which is never taken.
Found search_folders(const std::string& name, const char* search, std::string* path) {
    if (search == nullptr) return Found::no;
    const std::string folders = search;
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(at, end - at);
        at = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
        if (access(candidate.c_str(), X_OK) != 0) continue;
        const Found found = resolve(candidate, path);
        if (found != Found::no) return found;
    }
    return Found::no;
}

Found find(const ProgramPathSources& from, std::string* path) {
    if (from.exe_link != nullptr) {
        const Found found = read_link(from.exe_link, path);
        if (found != Found::no) return found;
    }
    if (from.exec_name != nullptr && from.exec_name[0] != '\0') {
        const Found found = resolve(from.exec_name, path);
        if (found != Found::no) return found;
    }
    if (from.argv0 == nullptr || from.argv0[0] == '\0') return Found::no;
    if (std::strchr(from.argv0, '/') != nullptr) return resolve(from.argv0, path);
    return search_folders(from.argv0, from.search, path);
}

}  // namespace

int program_path(const ProgramPathSources& from, char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    std::string path;
    const Found found = find(from, &path);
    if (found == Found::too_long) return size + 1;
    if (found == Found::no) return 0;
    const int length = static_cast<int>(path.size());
    if (length > size) return length;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return length;
}
