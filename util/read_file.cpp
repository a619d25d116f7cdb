/*
 * Gathers a file into a string by repeated reads at a growing offset, since one read may return
 * less than asked.
 */
#include "util/read_file.h"

bool read_file_whole(const RegularFile& file, std::uint64_t limit, std::string* text,
                     std::string* error) {
    text->assign(static_cast<std::size_t>(limit) + 1, '\0');
    std::uint64_t got = 0;
    while (got < text->size()) {
        const long long n = read_file_at(file, got, reinterpret_cast<unsigned char*>(&(*text)[got]),
                                         text->size() - got, error);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    // With a limit of 4, a 3-byte file leaves 3 bytes and a 9-byte one leaves 5.
    text->resize(static_cast<std::size_t>(got));
    return true;
}
