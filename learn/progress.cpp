// The progress file: its lines written and read, the file found in the user's state folder.
#include "learn/progress.h"

#include <cstdio>
#include <vector>

#include "util/append_file.h"
#include "util/platform_files.h"
#include "util/print.h"
#include "util/read_file.h"

namespace {

constexpr int field_count = 7;
// Counts beyond this are damage, not a session.
constexpr long long count_limit = 1000000;

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t end = text.find(at, from);
        parts.push_back(text.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) return parts;
        from = end + 1;
    }
}

bool parse_count(const std::string& text, int* value) {
    if (text.empty() || text.size() > 7) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > count_limit) return false;
    *value = static_cast<int>(n);
    return true;
}

bool parse_optional(const std::string& text, int* value) {
    if (text == "-") {
        *value = -1;
        return true;
    }
    return parse_count(text, value);
}

// A code as the table writes it: groups of digits 1-9 parted by single spaces.
bool is_code(const std::string& text) {
    if (text.empty() || text.size() > 40) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '1' && c <= '9') continue;
        if (c != ' ' || i == 0 || i + 1 == text.size() || text[i - 1] == ' ') return false;
    }
    return true;
}

bool is_date(const std::string& text) {
    // 2026-12-17T10:20:00Z
    static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof shape - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

bool is_mode(const std::string& text) {
    return text == "quiz" || text == "tapin" || text == "shift";
}

std::string optional_text(int value) {
    return value < 0 ? "-" : std::to_string(value);
}

std::string state_folder() {
    std::vector<char> buf(static_cast<size_t>(path_limit()) + 1, '\0');
    const int length = user_state_folder(buf.data(), path_limit());
    if (length <= 0 || length > path_limit()) return "";
    return buf.data();
}

// Each kind of trouble is told once a run: a trainer who sees it at every code learns nothing.
bool told_read = false;
bool told_write = false;

void tell(bool* told, const std::string& what) {
    if (*told) return;
    *told = true;
    print_err("Warning: %s\n", what.c_str());
}

}  // namespace

std::string progress_date(std::time_t when) {
    const std::tm* t = std::gmtime(&when);
    if (t == nullptr) return "1970-01-01T00:00:00Z";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", (t->tm_year + 1900) % 10000,
                  t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
    return text;
}

std::string progress_line(const ProgressEntry& entry) {
    std::string missed;
    for (const MissedCode& m : entry.missed) {
        if (!missed.empty()) missed += ',';
        missed += m.code + "*" + std::to_string(m.times);
    }
    if (missed.empty()) missed = "-";
    return entry.date + "\t" + entry.mode + "\t" + std::to_string(entry.right) + "\t" +
           std::to_string(entry.asked) + "\t" + missed + "\t" + optional_text(entry.beat_ms) +
           "\t" + optional_text(entry.mean_off_ms) + "\n";
}

bool parse_progress_line(const std::string& line, ProgressEntry* entry) {
    std::string text = line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::vector<std::string> fields = split(text, '\t');
    if (static_cast<int>(fields.size()) != field_count) return false;
    ProgressEntry e;
    e.date = fields[0];
    e.mode = fields[1];
    if (!is_date(e.date) || !is_mode(e.mode)) return false;
    if (!parse_count(fields[2], &e.right) || !parse_count(fields[3], &e.asked)) return false;
    if (e.right > e.asked) return false;
    if (fields[4] != "-") {
        for (const std::string& part : split(fields[4], ',')) {
            const size_t star = part.rfind('*');
            if (star == std::string::npos) return false;
            MissedCode m{part.substr(0, star), 0};
            if (!is_code(m.code) || !parse_count(part.substr(star + 1), &m.times) || m.times == 0)
                return false;
            e.missed.push_back(m);
        }
    }
    if (!parse_optional(fields[5], &e.beat_ms) || !parse_optional(fields[6], &e.mean_off_ms))
        return false;
    *entry = e;
    return true;
}

std::vector<ProgressEntry> parse_progress_text(const std::string& text, bool cut) {
    std::vector<ProgressEntry> entries;
    size_t from = 0;
    if (cut) {
        const size_t end = text.find('\n');
        from = end == std::string::npos ? text.size() : end + 1;
    }
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        // A last line without its newline may be one being written: left out.
        if (end == std::string::npos) break;
        ProgressEntry entry;
        if (parse_progress_line(text.substr(from, end - from), &entry)) entries.push_back(entry);
        from = end + 1;
    }
    return entries;
}

std::string recent_scores_text(const std::vector<ProgressEntry>& history, const std::string& mode,
                               int count) {
    std::vector<const ProgressEntry*> mine;
    for (const ProgressEntry& e : history) {
        if (e.mode == mode) mine.push_back(&e);
    }
    if (mine.empty() || count <= 0) return "";
    const size_t first = mine.size() > static_cast<size_t>(count) ? mine.size() - count : 0;
    std::string text = mine.size() - first == 1 ? "Last session: " : "Last sessions: ";
    for (size_t i = first; i < mine.size(); ++i) {
        if (i > first) text += ", ";
        text += std::to_string(mine[i]->right) + " of " + std::to_string(mine[i]->asked);
    }
    return text + ".";
}

std::vector<ProgressEntry> progress_history() {
    const std::string folder = state_folder();
    if (folder.empty()) return {};
    const std::string path = folder + path_separator() + progress_file_name;
    RegularFile file;
    std::string error;
    const FileOpen opened = open_regular_file(path.c_str(), &file, &error);
    if (opened == FileOpen::missing) return {};
    if (opened != FileOpen::opened) {
        tell(&told_read,
             "Can't read the progress in " + path +
                 (opened == FileOpen::not_regular ? " (not a file)" : " (" + error + ")"));
        return {};
    }
    const std::uint64_t start =
        file.size > progress_read_limit ? file.size - progress_read_limit : 0;
    std::string text(static_cast<size_t>(file.size - start), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const long long n =
            read_file_at(file, start + got, reinterpret_cast<unsigned char*>(&text[got]),
                         text.size() - got, &error);
        if (n < 0) {
            close_regular_file(&file);
            tell(&told_read, "Can't read the progress in " + path + " (" + error + ")");
            return {};
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close_regular_file(&file);
    text.resize(got);
    return parse_progress_text(text, start > 0);
}

void progress_keep(ProgressEntry entry) {
    const std::string folder = state_folder();
    if (folder.empty()) {
        tell(&told_write, "The progress is not kept: the user's state folder is unknown");
        return;
    }
    if (entry.date.empty()) entry.date = progress_date(std::time(nullptr));
    std::string error;
    if (!append_to_file(folder, progress_file_name, progress_line(entry), &error)) {
        tell(&told_write, "Can't keep the progress: " + error);
    }
}
