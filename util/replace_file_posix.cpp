// Replacing a file on POSIX. Where the file system has unnamed files (Linux's O_TMPFILE), the
// ring is written into one and linked into place once whole, so that not even a kill or the
// out-of-memory killer leaves a partial file; elsewhere a named temporary, which the held
// signals give the writer time to remove. The temporary's name is short and fixed in length,
// so any name the target may have, its temporary may too.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "util/replace_file.h"
#include "util/stop_signals.h"

namespace {

bool failed(int error, std::string* reason) {
    *reason = std::strerror(error);
    return false;
}

int folder_fd(const FileReplacement& r) {
    return static_cast<int>(r.folder_handle);
}

std::string hidden_name() {
    static std::mt19937 random(std::random_device{}());
    char name[32];
    std::snprintf(name, sizeof name, ".pealwire-%08x.tmp", static_cast<unsigned>(random()));
    return name;
}

std::string last_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link to a file is followed, so the file it names is replaced and the link stays, as a
// shell's redirection writes through it; a dangling link is replaced itself.
std::string resolved(const char* path) {
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* real = realpath(path, nullptr);
    if (real == nullptr) return path;
    std::string target = real;
    std::free(real);
    return target;
}

bool open_in_place(FileReplacement* out, std::string* reason) {
    // A FIFO's open waits for its reader, with no signal held: Ctrl-C still ends the wait.
    const int fd = open(out->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(errno, reason);
    out->file = fdopen(fd, "wb");
    if (out->file == nullptr) {
        const int error = errno;
        close(fd);
        return failed(error, reason);
    }
    std::setvbuf(out->file, nullptr, _IONBF, 0);
    out->in_place = true;
    return true;
}

// The unnamed file, when it can be named later: through /proc, or by its descriptor where the
// kernel permits.
int open_unnamed(int folder, int mode) {
#ifdef O_TMPFILE
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (access(self.c_str(), F_OK) == 0) return fd;
    close(fd);
#else
    (void)folder;
    (void)mode;
#endif
    return -1;
}

// Links the unnamed file open as `fd` as `name` in the folder; false with errno set.
bool link_unnamed(int fd, int folder, const std::string& name) {
#ifdef AT_EMPTY_PATH
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
#endif
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void release(FileReplacement* r) {
    if (r->folder_handle >= 0) close(folder_fd(*r));
    const bool held = !r->in_place;
    *r = FileReplacement{};
    if (held) stop_signals_release();
}

}  // namespace

bool replacement_open(const char* path, FileReplacement* out, std::string* reason) {
    *out = FileReplacement{};
    if (path[0] == '\0') return failed(ENOENT, reason);
    out->target = resolved(path);
    const std::string name = last_part(out->target);
    if (name.empty() || name == "." || name == "..") return failed(EISDIR, reason);
    struct stat info {};
    bool exists = stat(out->target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return failed(EISDIR, reason);
    if (exists && !S_ISREG(info.st_mode)) {
        if (!open_in_place(out, reason)) return false;
        // Swapped for a regular file since the look: that one is replaced as any other.
        if (fstat(fileno(out->file), &info) != 0 || !S_ISREG(info.st_mode)) return true;
        std::fclose(out->file);
        *out = FileReplacement{};
        out->target = resolved(path);
    }
    const size_t slash = out->target.rfind('/');
    out->folder = slash == std::string::npos ? "."
                  : slash == 0               ? "/"
                                             : out->target.substr(0, slash);
    const int folder = open(out->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return failed(errno, reason);
    const long name_max = fpathconf(folder, _PC_NAME_MAX);
    if (name_max > 0 && name.size() > static_cast<size_t>(name_max)) {
        close(folder);
        return failed(ENAMETOOLONG, reason);
    }
    out->folder_handle = folder;
    // The permissions the user gave the old file; set-id bits are not a recording's.
    const int mode = exists ? static_cast<int>(info.st_mode & 0777) : 0666;
    // Held from before the file exists, so that no signal finds it on the disk unclaimed.
    stop_signals_hold();
    int fd = open_unnamed(folder, mode);
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        out->temporary = hidden_name();
        fd = openat(folder, out->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        out->temporary.clear();
        release(out);
        return failed(error, reason);
    }
    // The creation's mode passed the umask; an existing file's is kept as it was.
    if (exists) fchmod(fd, static_cast<mode_t>(mode));
    out->file = fdopen(fd, "wb");
    if (out->file == nullptr) {
        const int error = errno;
        close(fd);
        replacement_abandon(out);
        return failed(error, reason);
    }
    std::setvbuf(out->file, nullptr, _IONBF, 0);
    return true;
}

bool replacement_commit(FileReplacement* r, std::string* reason) {
    if (r->in_place) {
        const bool closed = std::fclose(r->file) == 0;
        const int error = errno;
        release(r);
        return closed || failed(error, reason);
    }
    const int folder = folder_fd(*r);
    const std::string name = last_part(r->target);
    // The unnamed file needs its descriptor after the stream is closed and its errors seen.
    const int keep = r->temporary.empty() ? dup(fileno(r->file)) : -1;
    errno = 0;
    const bool closed = std::fclose(r->file) == 0 && (r->temporary.size() > 0 || keep >= 0);
    r->file = nullptr;
    int error = errno;
    bool ok = closed;
    if (ok && keep >= 0) {
        // A new name is linked directly; over an existing one, linkat cannot go, so the file
        // is linked to a hidden name first and renamed from there.
        ok = link_unnamed(keep, folder, name);
        for (int attempt = 0; !ok && errno == EEXIST && attempt < 100; ++attempt) {
            r->temporary = hidden_name();
            ok = link_unnamed(keep, folder, r->temporary);
            if (!ok && errno != EEXIST) r->temporary.clear();
        }
        if (!ok) r->temporary.clear();
        error = errno;
    }
    if (ok && !r->temporary.empty()) {
        ok = renameat(folder, r->temporary.c_str(), folder, name.c_str()) == 0;
        error = errno;
    }
    // The named temporary, or the hidden link that could not be renamed.
    if (!ok && !r->temporary.empty()) unlinkat(folder, r->temporary.c_str(), 0);
    if (keep >= 0) close(keep);
    release(r);
    return ok || failed(error != 0 ? error : EIO, reason);
}

void replacement_abandon(FileReplacement* r) {
    if (r->file != nullptr) std::fclose(r->file);
    if (!r->in_place && !r->temporary.empty() && r->folder_handle >= 0)
        unlinkat(folder_fd(*r), r->temporary.c_str(), 0);
    release(r);
}
