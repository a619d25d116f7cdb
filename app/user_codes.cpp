// The user's own codes: found, read within a bound, checked, and put over the table.
#include "app/user_codes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bells/code_table.h"
#include "util/platform_files.h"
#include "util/print.h"
#include "util/read_file.h"
#include "util/text.h"

const char* const user_codes_name = "codes.tsv";

namespace {

// Far beyond any list of codes a person writes.
constexpr std::uint64_t codes_file_limit = 1 << 20;

[[noreturn]] void codes_error(const std::string& message) {
    std::fflush(stdout);
    print_err("Error: %s\n", message.c_str());
    exit_with_message(nullptr, 2);
}

// The file's text. False when it is not there and `optional` (with `error` left empty), or
// when it cannot be read (with the reason in `error`).
bool read_codes(const std::string& path, bool optional, std::string* text, std::string* error) {
    RegularFile file;
    std::string why;
    switch (open_regular_file(path.c_str(), &file, &why)) {
        case FileOpen::missing:
            if (optional) return false;
            *error = "Can't open codes file " + path + ": " + why;
            return false;
        case FileOpen::failed:
            *error = "Can't open codes file " + path + ": " + why;
            return false;
        case FileOpen::not_regular:
            *error = "Codes file " + path + " is not a regular file";
            return false;
        case FileOpen::opened:
            break;
    }
    if (!read_file_whole(file, codes_file_limit, text, &why)) {
        close_regular_file(&file);
        *error = "Can't read codes file " + path + ": " + why;
        return false;
    }
    close_regular_file(&file);
    if (text->size() > codes_file_limit) {
        *error = "Codes file " + path + " is longer than 1 MB";
        return false;
    }
    return true;
}

// codes.tsv in the user's folder, or "" when there is no user folder.
std::string user_codes_path() {
    const int limit = path_limit();
    std::vector<char> folder(static_cast<size_t>(limit) + 1, '\0');
    const int length = user_data_folder(folder.data(), limit);
    if (length <= 0 || length > limit) return "";
    return std::string(folder.data()) + path_separator() + user_codes_name;
}

}  // namespace

bool read_user_codes(const char* codes_file, std::string* error) {
    set_user_codes({}, "");
    error->clear();
    const bool given = codes_file != nullptr;
    const std::string path = given ? codes_file : user_codes_path();
    if (path.empty()) return true;
    std::string text;
    if (!read_codes(path, !given, &text, error)) return error->empty();
    std::vector<UserCode> codes;
    int line = 0;
    std::string fault;
    if (!parse_user_codes(text, &codes, &line, &fault)) {
        *error = path + ", line " + std::to_string(line) + ": " + fault;
        return false;
    }
    set_user_codes(codes, path);
    return true;
}

void load_user_codes(const char* codes_file) {
    std::string error;
    if (!read_user_codes(codes_file, &error)) codes_error(error);
}
