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

// The file's text; false when it is not there and `optional`; any other fault ends the run.
bool read_codes(const std::string& path, bool optional, std::string* text) {
    RegularFile file;
    std::string error;
    switch (open_regular_file(path.c_str(), &file, &error)) {
        case FileOpen::missing:
            if (optional) return false;
            codes_error("Can't open codes file " + path + ": " + error);
        case FileOpen::failed:
            codes_error("Can't open codes file " + path + ": " + error);
        case FileOpen::not_regular:
            codes_error("Codes file " + path + " is not a regular file");
        case FileOpen::opened:
            break;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(codes_file_limit) + 1);
    std::uint64_t got = 0;
    while (got < bytes.size()) {
        const long long n = read_file_at(file, got, bytes.data() + got, bytes.size() - got, &error);
        if (n < 0) {
            close_regular_file(&file);
            codes_error("Can't read codes file " + path + ": " + error);
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    close_regular_file(&file);
    if (got > codes_file_limit) codes_error("Codes file " + path + " is longer than 1 MB");
    text->assign(bytes.begin(), bytes.begin() + static_cast<long>(got));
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

void load_user_codes(const char* codes_file) {
    set_user_codes({}, "");
    const bool given = codes_file != nullptr;
    const std::string path = given ? codes_file : user_codes_path();
    if (path.empty()) return;
    std::string text;
    if (!read_codes(path, !given, &text)) return;
    std::vector<UserCode> codes;
    int line = 0;
    std::string fault;
    if (!parse_user_codes(text, &codes, &line, &fault)) {
        codes_error(path + ", line " + std::to_string(line) + ": " + fault);
    }
    set_user_codes(codes, path);
}
