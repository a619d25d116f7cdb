// Reading a file that someone else named: only a regular file is opened and read, so a FIFO
// with no writer or a device that never ends cannot hold the program up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A regular file open for reading; its handle is the platform's own, kept out of sight.
struct RegularFile {
    std::intptr_t handle = -1;
    std::uint64_t size = 0;  // its length when opened
};

enum class FileOpen { opened, not_regular, missing, failed };

// Opens the file at `path` for reading when it is a regular file, filling `file`. A FIFO, a
// directory or a device is never waited on, and where its kind can be told beforehand it is
// not opened at all (opening some devices does something). On `missing` (no file of that
// name to be seen: none there, or a folder on its way that may not be searched) and `failed`
// the system's reason is in `error`.
FileOpen open_regular_file(const char* path, RegularFile* file, std::string* error);

// Reads up to `size` bytes at `offset` into `to`: the count read, 0 at the end of the file, or
// -1 with the system's reason in `error`.
long long read_file_at(const RegularFile& file, std::uint64_t offset, unsigned char* to,
                       std::size_t size, std::string* error);

// Reads `file` from its start into `text`, at most `limit` bytes and one more, so that a file
// longer than `limit` is told by `text` being longer; false with the system's reason in `error`.
bool read_file_whole(const RegularFile& file, std::uint64_t limit, std::string* text,
                     std::string* error);

// Closes a file that open_regular_file opened.
void close_regular_file(RegularFile* file);
