// The switch table that the man page, the completions and /LIST are made from says, in the
// same order, letter for letter, what the help page says.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "app/help.h"
#include "bells/switches.h"

namespace {

// The help page's layout: an option's description starts in column 16, a code is right-aligned
// to column 20 and its description starts in column 23; a second line is indented.
std::vector<std::string> option_lines(const SwitchInfo& row) {
    char line[200];
    std::snprintf(line, sizeof line, " %-14s%s", row.name, row.description);
    std::vector<std::string> lines{line};
    if (row.more != nullptr) lines.push_back(std::string(15, ' ') + row.more);
    return lines;
}

std::vector<std::string> code_lines(const SwitchInfo& row) {
    char line[200];
    std::snprintf(line, sizeof line, " %-12s%7s  %s", row.name, row.code, row.description);
    std::vector<std::string> lines{line};
    if (row.more != nullptr) lines.push_back(std::string(21, ' ') + row.more);
    return lines;
}

// Help lines `first` to `last` (1-based, inclusive).
std::vector<std::string> help_range(int first, int last) {
    return std::vector<std::string>(help_lines + first - 1, help_lines + last);
}

TEST(SwitchTable, SaysWhatTheHelpPageSays) {
    std::vector<std::string> options;
    for (int i = 0; i < option_switch_count; ++i) {
        if (!option_switches[i].on_help_page) continue;
        for (const std::string& line : option_lines(option_switches[i])) options.push_back(line);
    }
    EXPECT_EQ(options, help_range(24, 32));

    std::vector<std::string> codes;
    for (int i = 0; i < code_switch_count; ++i) {
        EXPECT_TRUE(code_switches[i].on_help_page) << code_switches[i].name;
        for (const std::string& line : code_lines(code_switches[i])) codes.push_back(line);
    }
    // Train classes, a heading, then the mnemonics.
    std::vector<std::string> listed = help_range(36, 46);
    const std::vector<std::string> mnemonics = help_range(50, 89);
    listed.insert(listed.end(), mnemonics.begin(), mnemonics.end());
    EXPECT_EQ(codes, listed);
}

TEST(SwitchTable, NamesEachSwitchOnce) {
    std::vector<std::string> seen;
    auto add = [&seen](const SwitchInfo* rows, int count) {
        for (int i = 0; i < count; ++i) {
            std::string name = rows[i].name;
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const std::string& other : seen) EXPECT_NE(name, other);
            seen.push_back(name);
        }
    };
    add(option_switches, option_switch_count);
    add(code_switches, code_switch_count);
    add(unlisted_code_switches, unlisted_code_switch_count);
}

// The driver's spellings: whole words in any case, the tempo and /WAV: by their first letters,
// the help page by three spellings, the long options only as written with a dash; an argument
// no row knows is null.
TEST(SwitchTable, MatchesTheDriversSpellings) {
    struct Case {
        const char* arg;
        const char* row;      // the name of the row matched, or null
        bool dashed = false;  // written with '-' in place of the first '/'
    } const cases[] = {
        {"/9A", "/9a"},
        {"/9", "/9"},
        {"/9B", nullptr},
        {"/attention", "/ATTENTION"},
        {"/ATTEND", "/ATTEND"},
        {"/ATTENDBLOCKS", nullptr},
        {"/bbisg", "/BBISG"},
        {"/BBISH", "/BBISH"},
        {"/SARC", "/SARCASTIC"},
        {"/sarcastic", "/SARCASTIC"},
        {"/SARCxyz", "/SARCASTIC"},
        {"/SAR", nullptr},
        {"/slower", "/SLOW"},
        {"/SLO", nullptr},
        {"/WAV:", "/WAV:"},
        {"/wav:out.wav", "/WAV:"},
        {"/WAV", nullptr},
        {"/H", "/H"},
        {"/h", "/H"},
        {"/?", "/H"},
        {"//H", "/H"},
        {"//Hx", "/H"},
        {"//h", nullptr},
        {"/HELP", nullptr},
        {"/TAPIN", "/TAPIN"},
        {"/tap", "/TAP"},
        {"/LIST", "/LIST"},
        {"/LISTS", nullptr},
        {"/QUIZ", "/QUIZ"},
        {"/Debug", "/DEBUG"},
        {"/", nullptr},
        {"/XYZ", nullptr},
        {"/-help", "--help", true},
        {"/help", "--help", true},
        {"/-help", nullptr},
        {"/help", nullptr},
        {"/-HELP", nullptr, true},
        {"/Help", nullptr, true},
        {"/h", "/H", true},
        {"/-version", "--version", true},
        {"/version", nullptr, true},
        {"/-VERSION", nullptr, true},
    };
    for (const Case& c : cases) {
        const SwitchInfo* row = match_switch(c.arg, c.dashed);
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr) << c.arg << " " << row->name;
        } else {
            ASSERT_NE(row, nullptr) << c.arg;
            EXPECT_STREQ(row->name, c.row) << c.arg;
        }
    }
}

// Every code switch rings its code, and nothing else does.
TEST(SwitchTable, OnlyCodeSwitchesRing) {
    for (int i = 0; i < switch_count; ++i) {
        const SwitchInfo& row = switch_table[i];
        EXPECT_EQ(row.action == SwitchAction::ring, row.code[0] != '\0') << row.name;
        // A long option is known only as typed, with its dashes.
        const std::string name = row.name;
        if (name.rfind("--", 0) == 0) {
            EXPECT_EQ(match_switch(("/" + name.substr(1)).c_str(), true), &row) << row.name;
        } else {
            EXPECT_EQ(match_switch(row.name), &row) << row.name;
        }
    }
}

}  // namespace
