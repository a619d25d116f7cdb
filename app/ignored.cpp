// What the command line leaves out, and the nearest switch to one mistyped.
#include "app/ignored.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bells/code.h"
#include "util/text.h"

namespace {

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A switch as compared: "--" kept for a long option, '-' and '/' alike for the others.
std::string compared(const std::string& name) {
    if (name.rfind("--", 0) == 0) return name;
    if (!name.empty() && name[0] == '-') return "/" + name.substr(1);
    return name;
}

}  // namespace

std::string shown_argument(const std::string& text) {
    return shown_controls(text, false);
}

int spelling_distance(const std::string& a_text, const std::string& b_text) {
    const std::string a = upper(a_text);
    const std::string b = upper(b_text);
    const size_t n = a.size();
    const size_t m = b.size();
    // Three rows of the table: two back for a swap.
    std::vector<int> before(m + 1), last(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; ++j) last[j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i) {
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= m; ++j) {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        before.swap(last);
        last.swap(row);
    }
    return last[m];
}

std::string nearest_switch(const std::string& written, const std::vector<std::string>& names) {
    std::string typed = compared(written);
    std::string best;
    int best_distance = 3;
    for (const std::string& name : names) {
        std::string against = typed;
        // A switch that takes a value after its colon is compared up to the colon.
        if (!name.empty() && name.back() == ':') {
            const size_t colon = typed.find(':');
            if (colon == std::string::npos) continue;
            against = typed.substr(0, colon + 1);
        }
        const bool long_option = name.rfind("--", 0) == 0;
        int distance = spelling_distance(against, name);
        // A long option is known only in the case written.
        if (long_option && distance == 0 && against != name) distance = 1;
        const int letters = static_cast<int>(name.size()) - (long_option ? 2 : 1);
        if (distance < best_distance && distance * 2 < letters) {
            best = name;
            best_distance = distance;
        }
    }
    return best_distance > 0 ? best : "";
}

bool reads_as_number(const char* arg) {
    if (arg == nullptr || arg[0] == '\0') return true;
    const std::vector<std::string> groups = code_tokens(arg);
    if (groups.empty()) return false;
    for (const std::string& group : groups) {
        if (group.find_first_of("0123456789") == std::string::npos) return false;
    }
    return true;
}

std::vector<std::string> groups_past_fourth(const char* code) {
    std::vector<std::string> groups = code_tokens(code);
    if (groups.size() <= 4) return {};
    return std::vector<std::string>(groups.begin() + 4, groups.end());
}

bool code_strikes(const char* code) {
    return !code_groups(code).empty();
}
