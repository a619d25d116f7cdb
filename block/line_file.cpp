// The line file read line by line: `box`, `section` and `train` rows, each a word and its value,
// comments and blank lines left out.
#include "block/line_file.h"

#include <algorithm>
#include <cstdint>

#include "block/instrument.h"
#include "util/read_file.h"

namespace {

// Turns the text of a line file into a LineFile, stopping at the first fault. Reading from disk
// ends in parse_line_text, which cuts the text into rows and hands those that are neither blank
// nor comments to take_row. A flag carried from row to row tells whether a section still waits for
// the box it leads to; it makes boxes and sections alternate, so a good file has one running time
// fewer than boxes. Train rows may stand anywhere among them and are put in order of time at the
// end.
constexpr long long day_ms = 24LL * 60 * 60 * 1000;

// As a box's name goes into a topic and onto a screen: 1 to 32 letters, digits, '-' and '_'.
bool box_name_ok(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Six digits at most keep std::stoll from overflowing, and even 999999 hours in milliseconds fit a
// long long.
bool digits(const std::string& text) {
    return !text.empty() && text.size() <= 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "90", "1:30", "1:02:30", each with up to three decimals of a second: false for anything else.
bool parse_time(const std::string& text, long long* ms) {
    // Starting with one empty part, each colon opens another, so "1:30" gives "1" and "30". An
    // empty text or a trailing colon leaves an empty part, which digits() refuses below.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == ':') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() > 3) return false;
    std::string& last = parts.back();
    long long fraction = 0;
    const size_t dot = last.find('.');
    if (dot != std::string::npos) {
        const std::string decimals = last.substr(dot + 1);
        if (!digits(decimals) || decimals.size() > 3) return false;
        fraction = std::stoll(decimals);
        // Scales the decimals to milliseconds: the "5" of "2.5" becomes 500, the "05" of "0.05"
        // becomes 50.
        for (size_t i = decimals.size(); i < 3; ++i) fraction *= 10;
        last.erase(dot);
    }
    long long seconds = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!digits(parts[i])) return false;
        const long long value = std::stoll(parts[i]);
        // Below an hour's or a minute's field, a field counts up to 59.
        if (i > 0 && (value > 59 || parts[i].size() != 2)) return false;
        // "1:02:30" runs through 1, 62 and 3750 seconds. The first field has no limit of 59, so
        // "90:00" is good and means 5400 seconds.
        seconds = seconds * 60 + value;
    }
    *ms = seconds * 1000 + fraction;
    return true;
}

// The row's word and the rest, spaces and tabs between them and at either end left out.
void split_row(const std::string& row, std::string* word, std::string* rest) {
    const char* blanks = " \t";
    word->clear();
    rest->clear();
    const size_t start = row.find_first_not_of(blanks);
    if (start == std::string::npos) return;
    const size_t end = row.find_first_of(blanks, start);
    *word = row.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) return;
    const size_t from = row.find_first_not_of(blanks, end);
    // Blanks inside the rest stay: "train 5:00 3 1 1" gives "train" and "5:00 3 1 1", which
    // take_row splits once more into time and code.
    const size_t to = row.find_last_not_of(blanks);
    if (from != std::string::npos) *rest = row.substr(from, to - from + 1);
}

// A class code as written, its groups separated by single spaces: "3 1 1".
std::string code_of(const std::string& text) {
    std::string code;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        // A space is written only when another character follows, so blanks at either end vanish
        // and runs of them shrink to one. is_class_code compares whole strings and needs exactly
        // this form.
        if (blank && !code.empty()) code += ' ';
        blank = false;
        code += c;
    }
    return code;
}

// Reads one row into `line`; "" when it is good, else what is wrong with it.
std::string take_row(const std::string& row, LineFile* line, bool* section_pending) {
    // Each branch makes its checks before it changes `line` or the flag, so a refused row adds
    // nothing.
    std::string word;
    std::string rest;
    split_row(row, &word, &rest);
    if (word == "box") {
        if (!box_name_ok(rest)) {
            return "\"" + rest + "\" is not a box name: 1 to 32 letters, digits, - and _";
        }
        // Boxes are found by name, and line_box_index would only ever return the first of two
        // alike.
        if (line_box_index(*line, rest) >= 0) return "the box " + rest + " is on the line already";
        if (!line->boxes.empty() && !*section_pending) {
            return "a section must come between the boxes " + line->boxes.back() + " and " + rest;
        }
        if (static_cast<int>(line->boxes.size()) >= line_boxes_max) {
            return "more than " + std::to_string(line_boxes_max) + " boxes";
        }
        line->boxes.push_back(rest);
        *section_pending = false;
        return "";
    }
    if (word == "section") {
        if (line->boxes.empty()) return "a section must come after the box it starts at";
        if (*section_pending) return "two sections with no box between them";
        long long ms = 0;
        if (!parse_time(rest, &ms) || ms < 100 || ms > day_ms) {
            return "\"" + rest +
                   "\" is not a running time: seconds (90, 2.5), minutes:seconds (1:30) or "
                   "hours:minutes:seconds, from 0.1 s to 24 hours";
        }
        line->run_ms.push_back(ms);
        *section_pending = true;
        return "";
    }
    if (word == "train") {
        std::string at;
        std::string code;
        split_row(rest, &at, &code);
        long long ms = 0;
        // Zero is allowed here, unlike for a section: a train may be offered right at the start.
        if (!parse_time(at, &ms) || ms > day_ms) {
            return "\"" + at +
                   "\" is not a time from the start: seconds, minutes:seconds (5:00) or "
                   "hours:minutes:seconds, up to 24 hours";
        }
        code = code_of(code);
        if (!is_class_code(code)) return "\"" + code + "\" is not a train's class code";
        if (static_cast<int>(line->trains.size()) >= line_trains_max) {
            return "more than " + std::to_string(line_trains_max) + " trains";
        }
        line->trains.push_back({ms, code});
        return "";
    }
    return "\"" + word + "\" is not a row of a line file: box, section or train";
}

}  // namespace

bool parse_line_text(const std::string& text, const std::string& name, LineFile* line,
                     std::string* error) {
    *line = LineFile();
    bool section_pending = false;
    int number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(at, end - at);
        at = end + 1;
        // Blank and comment rows count too, so the number in an error matches the one an editor
        // shows.
        ++number;
        // Takes off the end of a CRLF line, which the control character check would otherwise
        // refuse.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        const auto control = std::find_if(row.begin(), row.end(), [](char c) {
            // Where char is signed, bytes from 0x80 up are negative and would pass for control
            // characters; as unsigned they get by, so a comment may hold UTF-8 text.
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && c != '\t') || byte == 0x7f;
        });
        if (control != row.end()) {
            *error = name + ", line " + std::to_string(number) + ": a control character";
            return false;
        }
        const size_t first = row.find_first_not_of(" \t");
        // Only a '#' that opens the row makes a comment; further along it belongs to the value.
        if (first == std::string::npos || row[first] == '#') continue;
        const std::string fault = take_row(row, line, &section_pending);
        if (!fault.empty()) {
            *error = name + ", line " + std::to_string(number) + ": " + fault;
            return false;
        }
    }
    if (section_pending) {
        *error = name + ", line " + std::to_string(number) + ": the last section leads to no box";
        return false;
    }
    // No section is pending by now, so two boxes or more also mean at least one section.
    if (line->boxes.size() < 2) {
        *error = name + ": a line needs two boxes or more, with a section between each two";
        return false;
    }
    std::stable_sort(
        line->trains.begin(), line->trains.end(),
        [](const TimetableTrain& a, const TimetableTrain& b) { return a.at_ms < b.at_ms; });
    return true;
}

bool read_line_file(const std::string& path, LineFile* line, std::string* error) {
    RegularFile file;
    std::string why;
    switch (open_regular_file(path.c_str(), &file, &why)) {
        case FileOpen::missing:
        case FileOpen::failed:
            *error = "Can't open line file " + path + ": " + why;
            return false;
        case FileOpen::not_regular:
            *error = "Line file " + path + " is not a regular file";
            return false;
        case FileOpen::opened:
            break;
    }
    std::string text;
    if (!read_file_whole(file, static_cast<std::uint64_t>(line_file_limit), &text, &why)) {
        close_regular_file(&file);
        *error = "Can't read line file " + path + ": " + why;
        return false;
    }
    close_regular_file(&file);
    // Exactly 1048576 bytes still pass; one more is refused.
    if (text.size() > static_cast<std::size_t>(line_file_limit)) {
        *error = "Line file " + path + " is longer than 1 MB";
        return false;
    }
    return parse_line_text(text, path, line, error);
}

int line_box_index(const LineFile& line, const std::string& box) {
    for (size_t i = 0; i < line.boxes.size(); ++i) {
        if (line.boxes[i] == box) return static_cast<int>(i);
    }
    return -1;
}

// Minutes are not carried into hours: 3750000 ms reads "62:30", which parse_time takes back as the
// same time.
std::string line_time_text(long long ms) {
    const long long seconds = ms / 1000;
    std::string text = std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                       std::to_string(seconds % 60);
    if (ms % 1000 != 0) {
        // Adding 1000 keeps the leading zeros: 50 ms becomes "1050", then "050", and without its
        // trailing zero ".05".
        const std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    return text;
}
