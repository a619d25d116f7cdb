// The progress file: its lines written and read, the file found in the user's state folder.
#include "learn/progress.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/append_file.h"
#include "util/platform_files.h"
#include "util/print.h"
#include "util/read_file.h"

namespace {

// A line with any other number of fields is refused whole.
constexpr int field_count = 7;
// Counts beyond this are damage, not a session.
constexpr long long count_limit = 1000000;

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part. The count of fields in parse_progress_line relies on this.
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

// Takes digits alone, so a sign or a space fails, and leaves `value` untouched on failure.
bool parse_count(const std::string& text, int* value) {
    // Seven characters are enough for the limit of 1000000 and keep the sum far from overflow;
    // "9999999" passes here and is stopped by the limit below.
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

// The reverse of optional_text: "-" becomes -1, which no written count can give because
// parse_count refuses signs.
bool parse_optional(const std::string& text, int* value) {
    if (text == "-") {
        *value = -1;
        return true;
    }
    return parse_count(text, value);
}

// A code as the table writes it: counts parted by single spaces, none of them 0 or led by a 0
// (a shift's trainee may tap a group of ten).
bool is_code(const std::string& text) {
    if (text.empty() || text.size() > 40) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool starts_group = i == 0 || text[i - 1] == ' ';
        if (c >= '1' && c <= '9') continue;
        // A 0 may only follow another character of its group: "10 2" is a code, "0 2" and "01" are
        // not.
        if (c == '0' && !starts_group) continue;
        // What is left must be a single space between two groups; one at the start, after another
        // space or at the end fails.
        if (c != ' ' || starts_group || i + 1 == text.size()) return false;
    }
    return true;
}

// "3 1 1*2" (missed twice; the old form) or "3 1 1*2/5" (missed twice of five times asked).
bool parse_missed(const std::string& part, MissedCode* m) {
    const size_t star = part.rfind('*');
    if (star == std::string::npos) return false;
    m->code = part.substr(0, star);
    if (!is_code(m->code)) return false;
    const std::string counts = part.substr(star + 1);
    const size_t slash = counts.find('/');
    if (slash == std::string::npos) {
        // The old form does not say how often the code was asked, and -1 carries that on to
        // progress_line and quiz_weight.
        m->asked = -1;
        // The old form lists missed codes only, so a count of 0 is damage here, while "2 3*0/3" is
        // good in the newer form.
        return parse_count(counts, &m->times) && m->times > 0;
    }
    return parse_count(counts.substr(0, slash), &m->times) &&
           parse_count(counts.substr(slash + 1), &m->asked) && m->asked > 0 && m->times <= m->asked;
}

// Days since 1970-01-01 of a date of the Gregorian calendar (H. Hinnant's days_from_civil).
long long days_from_civil(int year, int month, int day) {
    // The year is taken to begin in March, so that a leap day falls at its end and the lengths of
    // the earlier months do not depend on it.
    const int y = month <= 2 ? year - 1 : year;
    // An era is 400 years. Division truncates toward zero, so 399 is taken off a negative year to
    // round down: -1 gives era -1, not 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    // Days since 1 March, with the months' uneven lengths folded into the fraction: for 1 April it
    // is (153 * 1 + 2) / 5 + 1 - 1 = 31.
    const int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 is the count at 1970-01-01, which therefore gives 584388
    // + 135080 - 719468 = 0.
    return static_cast<long long>(era) * 146097 + day_of_era - 719468;
}

// Checks the shape alone; month 99 passes here, and progress_time checks the ranges.
bool is_date(const std::string& text) {
    // 2026-12-17T10:20:00Z
    static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    // The array's size includes its closing null, which is no part of the date.
    if (text.size() != sizeof shape - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

bool is_mode(const std::string& text) {
    return text == "quiz" || text == "drill" || text == "tapin" || text == "shift";
}

std::string optional_text(int value) {
    return value < 0 ? "-" : std::to_string(value);
}

// Gives "" when the folder is unknown or longer than the limit, and both callers take that as
// having no folder.
std::string state_folder() {
    std::vector<char> buf(static_cast<size_t>(path_limit()) + 1, '\0');
    const int length = user_state_folder(buf.data(), path_limit());
    if (length <= 0 || length > path_limit()) return "";
    return buf.data();
}

// Each kind of trouble is told once a run: a trainer who sees it at every code learns nothing.
bool told_read = false;
// Kept apart from the flag for reading, so that a warning about one kind of trouble does not
// silence the other.
bool told_write = false;
// Trouble reading, held until the session's end: a screen drawn at its start would cover it.
std::string read_trouble;

void tell(bool* told, const std::string& what) {
    if (*told) return;
    *told = true;
    print_err("Warning: %s\n", what.c_str());
}

}  // namespace

std::string progress_date(std::time_t when) {
    const std::tm* t = std::gmtime(&when);
    // gmtime gives null for a time whose year it cannot express; the date of the epoch still makes
    // a line that reads back.
    if (t == nullptr) return "1970-01-01T00:00:00Z";
    char text[32];
    // The year is held to four digits because is_date accepts no other width.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", (t->tm_year + 1900) % 10000,
                  t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
    return text;
}

bool progress_time(const std::string& date, std::time_t* when) {
    if (!is_date(date)) return false;
    // stoi cannot throw here, since is_date has already found a digit at each of these places.
    auto number = [&date](size_t at, size_t length) { return std::stoi(date.substr(at, length)); };
    const int month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // Second 60 is let through for a leap second, and counts as the first second of the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    const long long days = days_from_civil(number(0, 4), month, day);
    *when = static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
    return true;
}

std::vector<MissedCode> tally_codes(const std::vector<std::string>& codes) {
    std::vector<MissedCode> tally;
    for (const std::string& code : codes) {
        if (!is_code(code)) continue;
        auto same = [&code](const MissedCode& m) { return m.code == code; };
        const auto found = std::find_if(tally.begin(), tally.end(), same);
        if (found == tally.end()) {
            // `asked` stays at -1, so progress_line writes this code without a slash.
            tally.push_back({code, 1});
        } else {
            ++found->times;
        }
    }
    return tally;
}

std::string progress_line(const ProgressEntry& entry) {
    std::string missed;
    for (const MissedCode& m : entry.missed) {
        if (!missed.empty()) missed += ',';
        missed += m.code + "*" + std::to_string(m.times);
        if (m.asked >= 0) missed += "/" + std::to_string(m.asked);
    }
    if (missed.empty()) missed = "-";
    return entry.date + "\t" + entry.mode + "\t" + std::to_string(entry.right) + "\t" +
           std::to_string(entry.asked) + "\t" + missed + "\t" + optional_text(entry.beat_ms) +
           "\t" + optional_text(entry.mean_off_ms) + "\n";
}

bool parse_progress_line(const std::string& line, ProgressEntry* entry) {
    std::string text = line;
    // Lines are parted at the newline alone, so a file with Windows line ends leaves a carriage
    // return on the last field, which would fail as a count.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::vector<std::string> fields = split(text, '\t');
    if (static_cast<int>(fields.size()) != field_count) return false;
    // Filled apart and copied out only once every field has passed.
    ProgressEntry e;
    e.date = fields[0];
    e.mode = fields[1];
    if (!is_date(e.date) || !is_mode(e.mode)) return false;
    if (!parse_count(fields[2], &e.right) || !parse_count(fields[3], &e.asked)) return false;
    if (e.right > e.asked) return false;
    if (fields[4] != "-") {
        for (const std::string& part : split(fields[4], ',')) {
            MissedCode m;
            // One bad code refuses the whole session, not just that code.
            if (!parse_missed(part, &m)) return false;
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
        // With no newline in the text, all of it belongs to the cut line and nothing is read.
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
    // Pointers into `history`, good for this call because the list is not changed meanwhile.
    std::vector<const ProgressEntry*> mine;
    for (const ProgressEntry& e : history) {
        // A session where nothing was asked (kept by older versions) has no score to show.
        if (e.mode == mode && e.asked > 0) mine.push_back(&e);
    }
    if (mine.empty() || count <= 0) return "";
    // With 5 sessions and a count of 3, this starts at index 2 and shows the last three; with
    // fewer than asked for, it starts at 0.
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
    // No file yet is the ordinary first run, so no trouble is noted.
    if (opened == FileOpen::missing) return {};
    if (opened != FileOpen::opened) {
        read_trouble = "Can't read the progress in " + path +
                       (opened == FileOpen::not_regular ? " (not a file)" : " (" + error + ")");
        return {};
    }
    // A file of 300 KiB is read from 44 KiB on, so that the newest sessions are the ones kept.
    const std::uint64_t start =
        file.size > progress_read_limit ? file.size - progress_read_limit : 0;
    std::string text(static_cast<size_t>(file.size - start), '\0');
    size_t got = 0;
    // A read may give fewer bytes than asked for, so it goes on from where the last one ended.
    while (got < text.size()) {
        const long long n =
            read_file_at(file, start + got, reinterpret_cast<unsigned char*>(&text[got]),
                         text.size() - got, &error);
        if (n < 0) {
            close_regular_file(&file);
            read_trouble = "Can't read the progress in " + path + " (" + error + ")";
            return {};
        }
        // The file has become shorter since its size was taken; what came so far is used.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close_regular_file(&file);
    // Drops the unfilled null bytes after a short read, so that they are not parsed.
    text.resize(got);
    return parse_progress_text(text, start > 0);
}

void progress_keep(ProgressEntry entry) {
    // Taken and cleared before any return, so that trouble from one session's reading is not
    // carried over to a later one.
    const std::string read = read_trouble;
    read_trouble.clear();
    // A session left before anything was asked has nothing to keep.
    if (entry.asked == 0) {
        if (!read.empty()) tell(&told_read, read);
        return;
    }
    const std::string folder = state_folder();
    // The unknown folder is the one thing told here; trouble in reading is dropped in its favour.
    if (folder.empty()) {
        tell(&told_write, "The progress is not kept: the user's state folder is unknown");
        return;
    }
    if (entry.date.empty()) entry.date = progress_date(std::time(nullptr));
    std::string error;
    // One warning for one file: where the line cannot be kept either, that is what it says.
    if (!append_to_file(folder, progress_file_name, progress_line(entry), &error)) {
        tell(&told_write, "Can't keep the progress: " + error);
    } else if (!read.empty()) {
        tell(&told_read, read);
    }
}
