// The codes in force: the table's code switches with the user's rows over them.
#include "bells/code_table.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/text.h"

namespace {

// A user's row, as a row of the table, and the table's row it replaces (or null).
struct UserRow {
    SwitchInfo row;
    const SwitchInfo* replaces;
};

// Stable addresses: the rows point into these strings, and the lists at the rows.
std::deque<std::string> texts;
std::deque<UserRow> user_rows;
// The user's rows by their names in capitals, by the table's rows they replace, and as rows.
std::unordered_map<std::string, const SwitchInfo*> rows_by_name;
std::unordered_map<const SwitchInfo*, const SwitchInfo*> rows_by_replaced;
std::unordered_set<const SwitchInfo*> user_row_set;
std::string source_file;
std::vector<const SwitchInfo*> listed;
bool listed_built = false;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A code as the player reads it and /LIST writes it; "" when it is not 1 to 4 groups of 1 to
// 99 strikes separated by spaces.
std::string normal_code(const std::string& text) {
    std::vector<std::string> groups;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ') ++end;
        groups.push_back(text.substr(at, end - at));
        at = end;
    }
    if (groups.empty() || groups.size() > 4) return "";
    std::string code;
    for (const std::string& group : groups) {
        const bool digits = group.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || group.size() > 2 || group[0] == '0') return "";
        code += (code.empty() ? "" : " ") + group;
    }
    return code;
}

bool switch_name(const std::string& name) {
    if (name.size() < 2 || name.size() > 32 || name[0] != '/') return false;
    for (size_t i = 1; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// "U+202E" for 0x202E.
std::string code_point_name(unsigned long point) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04lX", point);
    return name;
}

// What a description holds that /LIST, the quiz or a box's screen could not show as the file
// has it, or "": a terminal acts on C0 and C1 controls, and the direction controls show the
// text after them in another order than the file's.
std::string description_fault(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x20 || lead == 0x7f) return "a control character in the description";
        const size_t length = utf8_length(text, at);
        if (length == 0) return "a byte in the description that is not UTF-8";
        unsigned long point = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t i = 1; i < length; ++i) {
            point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        }
        if (point >= 0x80 && point <= 0x9f) {
            return "a control character, " + code_point_name(point) + ", in the description";
        }
        if ((point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069)) {
            return "a control of the text's direction, " + code_point_name(point) +
                   ", in the description";
        }
        at += length;
    }
    return "";
}

// What is wrong with one line's fields, or "". Sets `replaces` to the table's row that the
// line's switch replaces, which stays null for a switch of the user's own.
std::string line_fault(const std::vector<std::string>& fields, UserCode* code,
                       const SwitchInfo** replaces) {
    if (fields.size() != 3) {
        return "expected switch, code and description separated by tabs, found " +
               std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields");
    }
    code->name = fields[0];
    if (!switch_name(code->name)) {
        return "\"" + code->name + "\" is not a switch: '/' and then letters or digits";
    }
    const SwitchInfo* taken = match_switch(code->name.c_str());
    if (taken != nullptr && taken->action != SwitchAction::ring) {
        return code->name + " is the switch " + taken->name + ", which is no code";
    }
    *replaces = taken;
    code->code = normal_code(fields[1]);
    if (code->code.empty()) {
        return "\"" + fields[1] + "\" is not a code: 1 to 4 groups of 1 to 99 strikes";
    }
    code->description = fields[2];
    if (code->description.empty()) return "no description";
    return description_fault(code->description);
}

// The table's row that a user's switch of this name replaces, or null.
const SwitchInfo* replaced_row(const std::string& name) {
    const SwitchInfo* row = match_switch(name.c_str());
    return row != nullptr && row->action == SwitchAction::ring ? row : nullptr;
}

const char* kept(const std::string& text) {
    texts.push_back(text);
    return texts.back().c_str();
}

}  // namespace

bool parse_user_codes(const std::string& text, std::vector<UserCode>* codes, int* bad_line,
                      std::string* error) {
    codes->clear();
    // The line each name, and each of the table's rows replaced, was first given on.
    std::unordered_map<std::string, int> lines_of_names;
    std::unordered_map<const SwitchInfo*, int> lines_of_rows;
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<std::string> fields;
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        UserCode code;
        code.line = number;
        const SwitchInfo* replaces = nullptr;
        std::string fault = line_fault(fields, &code, &replaces);
        if (fault.empty() && codes->size() == static_cast<size_t>(user_code_limit)) {
            fault = "more than " + std::to_string(user_code_limit) +
                    " codes, the most a codes file may hold";
        }
        if (fault.empty()) {
            // The same name, or another spelling of the table's switch that one before replaces.
            const auto name = lines_of_names.emplace(upper(code.name), number);
            int given_on = name.second ? 0 : name.first->second;
            if (replaces != nullptr) {
                const auto row = lines_of_rows.emplace(replaces, number);
                if (!row.second && (given_on == 0 || row.first->second < given_on)) {
                    given_on = row.first->second;
                }
            }
            if (given_on != 0) {
                fault =
                    code.name + " is given twice (first on line " + std::to_string(given_on) + ")";
            }
        }
        if (!fault.empty()) {
            *bad_line = number;
            *error = fault;
            codes->clear();
            return false;
        }
        codes->push_back(std::move(code));
    }
    return true;
}

void set_user_codes(const std::vector<UserCode>& codes, const std::string& source) {
    user_rows.clear();
    texts.clear();
    rows_by_name.clear();
    rows_by_replaced.clear();
    user_row_set.clear();
    listed_built = false;
    source_file.clear();
    for (const UserCode& code : codes) {
        const SwitchInfo* replaces = replaced_row(code.name);
        if (replaces != nullptr && code.code == replaces->code &&
            code.description == replaces->description) {
            continue;
        }
        SwitchInfo row{kept(replaces != nullptr ? replaces->name : code.name),
                       kept(code.code),
                       kept(code.description),
                       nullptr,
                       true,
                       -1};
        user_rows.push_back(UserRow{row, replaces});
        const SwitchInfo* kept_row = &user_rows.back().row;
        rows_by_name.emplace(upper(kept_row->name), kept_row);
        if (replaces != nullptr) rows_by_replaced.emplace(replaces, kept_row);
        user_row_set.insert(kept_row);
    }
    if (!user_rows.empty()) source_file = source;
}

const std::vector<const SwitchInfo*>& listed_codes() {
    if (listed_built) return listed;
    listed.clear();
    for (int i = 0; i < code_switch_count; ++i) {
        if (rows_by_replaced.count(&code_switches[i]) == 0) listed.push_back(&code_switches[i]);
    }
    for (const UserRow& user : user_rows) listed.push_back(&user.row);
    listed_built = true;
    return listed;
}

bool is_user_code(const SwitchInfo* row) {
    return user_row_set.count(row) != 0;
}

const std::string& user_codes_source() {
    return source_file;
}

const SwitchInfo* code_name(const std::string& code) {
    for (const SwitchInfo* row : listed_codes()) {
        if (code == row->code) return row;
    }
    for (int i = 0; i < unlisted_code_switch_count; ++i) {
        const SwitchInfo* row = &unlisted_code_switches[i];
        if (code == row->code && rows_by_replaced.count(row) == 0) return row;
    }
    for (int i = 0; i < code_switch_count + unlisted_code_switch_count; ++i) {
        const SwitchInfo* row = i < code_switch_count
                                    ? &code_switches[i]
                                    : &unlisted_code_switches[i - code_switch_count];
        if (code == row->code) return row;
    }
    return nullptr;
}

std::string code_switch_text(const std::string& code) {
    const SwitchInfo* row = code_name(code);
    return row == nullptr ? "" : std::string(row->name) + " " + row->description;
}

const SwitchInfo* match_code_switch(const char* arg, bool dashed) {
    const auto named = rows_by_name.find(upper(arg));
    if (named != rows_by_name.end()) return named->second;
    const SwitchInfo* row = match_switch(arg, dashed);
    const auto replacing = rows_by_replaced.find(row);
    return replacing != rows_by_replaced.end() ? replacing->second : row;
}
