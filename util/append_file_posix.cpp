// Appending on POSIX: one write with O_APPEND, so lines of two sessions at once never interleave
// within a line; O_NOFOLLOW refuses a symbolic link planted as the file, O_NONBLOCK a FIFO that
// would hold the program up with no reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/append_file.h"

namespace {

// Makes `folder` and the folders above it that are missing (~/.local/state on a fresh
// account), each private to the user as the XDG rules ask.
bool make_folder(const std::string& folder, std::string* error) {
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = part + ": " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos) return true;
    }
}

// Why a file of this kind is not written, or "".
const char* refusal(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    // Written through, a hard link would change a file elsewhere, as a symbolic one would.
    if (info.st_nlink > 1) return "a hard link to another file";
    return "";
}

// Whether the file ends within a line: the last session's newline was lost.
bool ends_within_line(int fd, off_t size) {
    if (size == 0) return false;
    char last = '\n';
    ssize_t n;
    do {
        n = pread(fd, &last, 1, size - 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 && last != '\n';
}

// After a write that stopped part way, takes its `done` bytes off again, so that no part-line
// is left for the next session's line to be glued to. Left as it is when another line came
// after them: cutting would take that line too.
void cut_back(int fd, size_t done) {
    if (done == 0) return;
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat info {};
    if (end < static_cast<off_t>(done) || fstat(fd, &info) != 0 || info.st_size != end) return;
    if (ftruncate(fd, end - static_cast<off_t>(done)) != 0) {
        // The part-line stays; the next line still starts on a line of its own.
    }
}

}  // namespace

bool append_to_file(const std::string& folder, const std::string& name, const std::string& text,
                    std::string* error) {
    if (!make_folder(folder, error)) return false;
    const std::string path = folder + "/" + name;
    // Other kinds are told before opening: opening some devices does something.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && *refusal(info) != '\0') {
        *error = path + ": " + refusal(info);
        return false;
    }
    const int flags = O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Read too, for the file's last byte; a file the user made write-only is still written.
    int fd = open(path.c_str(), O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | flags, 0600);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Told again from the file opened, which may not be the one looked at.
    const bool known = fstat(fd, &info) == 0;
    if (!known || *refusal(info) != '\0') {
        *error = path + ": " + (known ? refusal(info) : std::strerror(errno));
        close(fd);
        return false;
    }
    const std::string line = ends_within_line(fd, info.st_size) ? "\n" + text : text;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            cut_back(fd, done);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
