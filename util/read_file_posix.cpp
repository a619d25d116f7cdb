// Reading a regular file on POSIX: opened without blocking, its kind taken from the
// descriptor, so a file swapped in between the two looks is still never waited on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/read_file.h"

FileOpen open_regular_file(const char* path, RegularFile* file, std::string* error) {
    struct stat info {};
    const bool seen = stat(path, &info) == 0;
    if (seen && !S_ISREG(info.st_mode)) return FileOpen::not_regular;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int number = errno;
        *error = std::strerror(number);
        // A folder on the way that may not be searched hides the file as well as its absence.
        const bool hidden = number == ENOENT || number == ENOTDIR || (!seen && number == EACCES);
        return hidden ? FileOpen::missing : FileOpen::failed;
    }
    if (fstat(fd, &info) != 0) {
        *error = std::strerror(errno);
        close(fd);
        return FileOpen::failed;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return FileOpen::not_regular;
    }
    file->handle = fd;
    file->size = static_cast<std::uint64_t>(info.st_size);
    return FileOpen::opened;
}

long long read_file_at(const RegularFile& file, std::uint64_t offset, unsigned char* to,
                       std::size_t size, std::string* error) {
    for (;;) {
        const ssize_t n =
            pread(static_cast<int>(file.handle), to, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        *error = std::strerror(errno);
        return -1;
    }
}

void close_regular_file(RegularFile* file) {
    if (file->handle >= 0) close(static_cast<int>(file->handle));
    file->handle = -1;
}
