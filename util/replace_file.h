// Writing a file that takes the place of another whole or not at all, and leaves nothing behind
// when writing fails or a signal ends the process. What is no regular file (a device, a FIFO,
// a terminal) is written into as it is, never replaced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A file being written for a target; its handles are the platform's own, kept out of sight.
struct FileReplacement {
    std::FILE* file = nullptr;  // where the bytes go, unbuffered: the writer sends large blocks
    bool in_place = false;      // the target is no regular file and is written into directly
    std::string target;         // the name the file takes, a symbolic link's target resolved
    std::string folder;         // the target's folder
    std::string temporary;      // the temporary's name in the folder; empty when it has none
    std::intptr_t folder_handle = -1;
};

// Opens the way to write `path`, checked before anything is written: a name of a folder (one
// ending in a separator, ".", "..") or an existing folder is refused, as is a folder that cannot
// be written. An existing file that is not regular is opened in place (a FIFO waits for its
// reader); otherwise a temporary in the target's folder, unnamed where the file system allows
// (no signal, not even a kill, leaves it behind), with an existing file's permissions. Unless
// in place, the signals that end the process are held (stop_signals_hold) until commit or
// abandon. False with the system's reason in `reason`, nothing left behind.
bool replacement_open(const char* path, FileReplacement* out, std::string* reason);

// Puts the written file in the target's place (renaming over an existing one, so a hard link
// to it keeps the old file) and closes it, then lets a held signal take its course. False
// with the system's reason, and nothing left behind.
bool replacement_commit(FileReplacement* replacement, std::string* reason);

// Closes the file and removes what was written of a temporary, then lets a held signal take
// its course.
void replacement_abandon(FileReplacement* replacement);
