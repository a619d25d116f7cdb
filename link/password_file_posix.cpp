// The password file on POSIX: refused by its mode when its group or others may read or write it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/password_file.h"

namespace {

// What the file's group and others may do with it, as a refusal says it; "" when they may
// neither read nor write it. Running it is no danger to what it holds.
std::string others_rights(mode_t mode) {
    auto rights = [](bool read, bool write) -> std::string {
        if (read && write) return "read and written";
        if (read) return "read";
        if (write) return "written";
        return "";
    };
    const std::string group = rights((mode & S_IRGRP) != 0, (mode & S_IWGRP) != 0);
    const std::string others = rights((mode & S_IROTH) != 0, (mode & S_IWOTH) != 0);
    if (group.empty() && others.empty()) return "";
    if (group == others) return group + " by its group and by others";
    if (others.empty()) return group + " by its group";
    if (group.empty()) return others + " by others";
    return group + " by its group and " + others + " by others";
}

}  // namespace

bool read_password_file(const std::string& path, std::size_t limit, std::string* start,
                        std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat info = {};
    std::string why;
    if (fd < 0 || fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    }
    if (!why.empty()) {
        if (fd >= 0) close(fd);
        *error = "Can't read the password file " + path + " (" + why + ")";
        return false;
    }
    const std::string open_to = others_rights(info.st_mode);
    if (!open_to.empty()) {
        close(fd);
        *error = "The password file " + path + " can be " + open_to + " (chmod 600 it)";
        return false;
    }
    start->assign(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t part = read(fd, &(*start)[got], limit - got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) {
            const std::string failure = std::strerror(errno);
            close(fd);
            *error = "Can't read the password file " + path + " (" + failure + ")";
            return false;
        }
        if (part == 0) break;
        got += static_cast<std::size_t>(part);
    }
    close(fd);
    start->resize(got);
    return true;
}
