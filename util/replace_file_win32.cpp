// Replacing a file on Windows: a named temporary beside the target, moved over it once whole
// and removed on a failure or a held signal. A device (NUL, CON, a COM port) is written into as
// it is. The temporary's name is short and fixed in length, so any name the target may have,
// its temporary may too.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "util/replace_file.h"
#include "util/stop_signals.h"

namespace {

bool failed(int error, std::string* reason) {
    *reason = std::strerror(error);
    return false;
}

bool is_separator(char ch) {
    return ch == '\\' || ch == '/';
}

std::string hidden_name() {
    static std::mt19937 random(std::random_device{}());
    char name[32];
    std::snprintf(name, sizeof name, ".pealwire-%08x.tmp", static_cast<unsigned>(random()));
    return name;
}

void release(FileReplacement* r) {
    const bool held = !r->in_place;
    *r = FileReplacement{};
    if (held) stop_signals_release();
}

}  // namespace

bool replacement_open(const char* path, FileReplacement* out, std::string* reason) {
    *out = FileReplacement{};
    out->target = path;
    if (out->target.empty()) return failed(ENOENT, reason);
    if (is_separator(out->target.back())) return failed(EISDIR, reason);
    const size_t cut = out->target.find_last_of("\\/:");
    const std::string name = cut == std::string::npos ? out->target : out->target.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return failed(EISDIR, reason);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failed(EISDIR, reason);
    // A device answers to its name in any folder; only a file on a disk is replaced.
    HANDLE existing = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const bool device = GetFileType(existing) != FILE_TYPE_DISK;
        CloseHandle(existing);
        if (device) {
            const int fd = _open(path, _O_WRONLY | _O_BINARY);
            if (fd < 0) return failed(errno, reason);
            out->file = _fdopen(fd, "wb");
            if (out->file == nullptr) {
                const int error = errno;
                _close(fd);
                return failed(error, reason);
            }
            std::setvbuf(out->file, nullptr, _IONBF, 0);
            out->in_place = true;
            return true;
        }
    }
    out->folder = cut == std::string::npos ? "" : out->target.substr(0, cut + 1);
    // Held from before the file exists, so that no signal finds it on the disk unclaimed.
    stop_signals_hold();
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        out->temporary = hidden_name();
        fd = _open((out->folder + out->temporary).c_str(),
                   _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        release(out);
        return failed(error, reason);
    }
    out->file = _fdopen(fd, "wb");
    if (out->file == nullptr) {
        const int error = errno;
        _close(fd);
        replacement_abandon(out);
        return failed(error, reason);
    }
    std::setvbuf(out->file, nullptr, _IONBF, 0);
    return true;
}

bool replacement_commit(FileReplacement* r, std::string* reason) {
    errno = 0;
    bool ok = std::fclose(r->file) == 0;
    r->file = nullptr;
    std::string why = ok ? "" : std::strerror(errno != 0 ? errno : EIO);
    if (ok && !r->in_place) {
        // Replaces an existing file, which std::rename does not do here.
        std::error_code code;
        std::filesystem::rename(r->folder + r->temporary, r->target, code);
        if (code) {
            ok = false;
            why = code.message();
        }
    }
    if (!ok && !r->in_place) {
        std::error_code code;
        std::filesystem::remove(r->folder + r->temporary, code);
    }
    release(r);
    if (!ok) *reason = why;
    return ok;
}

void replacement_abandon(FileReplacement* r) {
    if (r->file != nullptr) std::fclose(r->file);
    if (!r->in_place && !r->temporary.empty()) {
        std::error_code code;
        std::filesystem::remove(r->folder + r->temporary, code);
    }
    release(r);
}
